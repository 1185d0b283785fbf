// The probe against the qxserver program: a full run, each line checked against what the same
// calls give the test itself through the library on the same server.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "grxlink.h"
#include "platform/win1251.h"
#include "probe_runner.h"
#include "support/e2e_fixture.h"

namespace qx::testing {
namespace {

using ProbeAgainstServer = ServerTest;

int32_t BlockCount(const void* block) {
  int32_t n = 0;
  std::memcpy(&n, block, 4);
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ProbeAgainstServer, FullRunPrintsEveryResult) {
  StartServer();
  // The sizes of the structure, of the clock table when opened completely and of each of its
  // refreshes are fixed for the demo market; the test learns them through the library.
  int32_t structure_bytes = 0, open_bytes = 0, refresh_bytes = 0;
  {
    ClientSession reference(Plain());
    void* result = nullptr;
    ASSERT_EQ(GRXStructure(reference.Handle(), &result), 0);
    structure_bytes = BlockCount(result);
    const int32_t clock = GRXOpenTable(reference.Handle(), "QXSYSTIME", nullptr, 1, &result);
    ASSERT_GE(clock, 0);
    open_bytes = BlockCount(result);
    ASSERT_EQ(GRXAddTable(reference.Handle(), clock, 0x12345678), 0);
    ASSERT_EQ(GRXRefresh(reference.Handle(), &result), 0);
    refresh_bytes = BlockCount(result);
  }

  grx::testing::InstallProbe(dir_.Path());
  const std::string host = "HOST=127.0.0.1:" + std::to_string(server_->PlainPort());
  grx::testing::WriteFile(dir_.File("grxprobe.ini"), "[GRXConnect]\r\n" + host + "\r\nSERVICE=qx\r\nSYNCTIME=0\r\n");
  const grx::testing::ProbeRun run = grx::testing::RunProbe(dir_.Path());
  EXPECT_EQ(run.status, 0);
  ASSERT_FALSE(run.output.empty());

  // The probe's market buy took one lot at the best offer; its number is the server's.
  ClientSession checker(Plain());
  const InterfaceInfo info = checker.Structure();
  RowStore orders(info.Table("ORDERS"));
  orders.Apply(checker.Open("ORDERS").second);
  const auto probe_orders = orders.Where("BROKERREF", "/$iqi$249435");
  ASSERT_EQ(probe_orders.size(), 1u);
  EXPECT_EQ(orders.Value(probe_orders[0], "STATUS"), "M");
  const long long number = std::stoll(orders.Value(probe_orders[0], "ORDERNO"));

  const std::string refreshed = "GRXRefresh() returned " + std::to_string(refresh_bytes) + " bytes";
  const std::vector<std::string> expected{
      host,
      "SERVICE=qx",
      "SYNCTIME=0",
      "Connecting to localhost...",
      "Connected",
      "GRXStructure() returned " + std::to_string(structure_bytes) + " bytes",
      "QXSYSTIME table opened, " + std::to_string(open_bytes) + " bytes received",
      refreshed, refreshed, refreshed, refreshed, refreshed,
      "Error 0: 'Заявка № " + std::to_string(number) + " зарегистрирована, исполнено 1 из 1 на сумму 454.00'",
      "Disconnected"};
  EXPECT_EQ(Lines(run.output), expected);
  EXPECT_EQ(run.output.back(), 'd');  // no line end after the last line
  EXPECT_EQ(server_->Stop(), 0);
}

}  // namespace
}  // namespace qx::testing
