// The qxserver program's fault injection, seen through the client library's reconnection; and
// the program's own command line.
#include <gtest/gtest.h>

#include <chrono>

#include "grxlink.h"
#include "market/field_values.h"
#include "platform/win1251.h"
#include "support/e2e_fixture.h"

namespace qx::testing {
namespace {

using Faults = ServerTest;

std::string LibraryLog(const std::string& folder, uint16_t port) {
  return grx::testing::ReadFile(folder + "/GrxLink_127_0_0_1_" + std::to_string(port) + "_qx.log");
}

TEST_F(Faults, ADroppedConnectionResumesTheSessionWithoutLosingTheRequest) {
  StartServer({"--drop-after", "3"});
  ClientSession s(Plain());
  const auto [handle, rows] = s.Open("SECURITIES");  // message 2
  s.Structure();                                      // message 3: then the connection ends

  ClientSession trader(Plain());
  OrderFields bid;
  bid.price = 4533;
  ASSERT_EQ(trader.Exec("ORDER", OrderParams(bid)).first, 0);

  // This refresh meets the dropped connection; the library reconnects, logs on again and
  // sends it once more. The server session still knows the table and its position.
  const auto news = s.Refresh({{handle, 1}});
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].rows.size(), 1u);
  EXPECT_NE(LibraryLog(dir_.Path(), server_->PlainPort()).find("Reconnected OK."), std::string::npos);
  EXPECT_NE(grx::testing::ReadFile(server_->StderrPath()).find("resumed"), std::string::npos);
}

TEST_F(Faults, AnOrderWhoseReplyWasLostIsEnteredExactlyOnce) {
  StartServer({"--drop-reply", "2"});
  ClientSession s(Plain());
  OrderFields o;
  o.price = 4450;
  o.quantity = 2;
  o.broker_ref = "EXACTLY-ONCE";
  const auto [rc, text] = s.Exec("ORDER", OrderParams(o));  // message 2: executed, reply lost
  EXPECT_EQ(rc, 0);
  EXPECT_NE(text.find("зарегистрирована"_w1251), std::string::npos) << text;

  ClientSession checker(Plain());  // loses the reply of its own message 2 (the open) as well
  const InterfaceInfo info = checker.Structure();
  RowStore orders(info.Table("ORDERS"));
  orders.Apply(checker.Open("ORDERS").second);
  EXPECT_EQ(orders.Where("BROKERREF", "EXACTLY-ONCE").size(), 1u);
  EXPECT_NE(grx::testing::ReadFile(server_->StderrPath()).find("answered again from its kept reply"), std::string::npos);
}

TEST_F(Faults, RefusedRelogonEndsTheSession) {
  StartServer({"--drop-after", "2", "--refuse-relogon"});
  ClientSession s(Plain());
  s.Structure();
  void* result = nullptr;
  EXPECT_LT(GRXStructure(s.Handle(), &result), 0);
  EXPECT_EQ(GRXStructure(s.Handle(), &result), -5);  // broken for good
  EXPECT_NE(LibraryLog(dir_.Path(), server_->PlainPort()).find("Reconnect error: "), std::string::npos);
}

TEST_F(Faults, CorruptedCompressedRepliesFailToInflate) {
  StartServer({"--corrupt-compressed"});
  ClientSession s(Plain());
  void* result = nullptr;
  EXPECT_EQ(GRXStructure(s.Handle(), &result), -10);  // the description is large enough to be compressed
}

TEST_F(Faults, RepliesWaitTheDelay) {
  StartServer({"--delay-ms", "300"});
  ClientSession s(Plain());
  const auto start = std::chrono::steady_clock::now();
  s.Structure();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(CommandLine, HelpAndPasswordHashing) {
  const auto [help_rc, help] = RunServerProgram({"--help"}, "");
  EXPECT_EQ(help_rc, 0);
  for (const char* option : {"--listen", "--ap-listen", "--market", "--data", "--passwords", "--simulate", "--delay-ms",
                             "--drop-after", "--drop-reply", "--refuse-relogon", "--corrupt-compressed", "--pipe",
                             "--serial", "--serial-pty", "--baud"})
    EXPECT_NE(help.find(option), std::string::npos) << option;

  const auto [hash_rc, line] = RunServerProgram({"--hash-password", "TRADER1", "--iterations", "1000"}, "pass word\n");
  ASSERT_EQ(hash_rc, 0);
  ASSERT_EQ(line.rfind("TRADER1 pbkdf2-sha256$1000$", 0), 0u) << line;
  EXPECT_TRUE(VerifyPassword("pass word", line.substr(8, line.size() - 9)));

  EXPECT_EQ(RunServerProgram({"--listen", "nowhere"}, "").first, 2);
  EXPECT_EQ(RunServerProgram({"--bogus"}, "").first, 2);
}

TEST_F(Faults, ABrokenMarketFileStopsTheStartWithItsFault) {
  grx::testing::WriteFile(dir_.File("bad.json"), R"({"name": "X", "tables": [{"name": "T"}]})");
  try {
    ServerProcess bad(dir_.Path(), {"--listen", "127.0.0.1:0", "--market", dir_.File("bad.json")}, 1);
    ADD_FAILURE() << "started with a broken market";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("table T: no output fields"), std::string::npos) << e.what();
  }
}

TEST_F(Faults, TheSecondMarketStartsFromItsFile) {
  // The demo users of the fixture's password file are not users of this market.
  server_ = std::make_unique<ServerProcess>(
      dir_.Path(),
      std::vector<std::string>{"--listen", "127.0.0.1:0", "--market", std::string(QXSERVER_MARKETS) + "/derivatives.json",
                               "--simulate", "50"},
      1);
  ClientSession s(Plain());
  const InterfaceInfo info = s.Structure();
  EXPECT_EQ(info.name, "QXDERIV");
  const auto [positions, rows] = s.Open("FORM_POSITIONS");
  EXPECT_GE(positions, 0);
  EXPECT_EQ(server_->Stop(), 0);
}

}  // namespace
}  // namespace qx::testing
