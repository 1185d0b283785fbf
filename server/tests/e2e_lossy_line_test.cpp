// A whole library session against the qxserver program over a bad serial line: two
// pseudo-terminal pairs joined by a relay that drops or alters bytes. The library opens one
// slave as its port, the server the other (--serial DEVICE). Every result must arrive
// exactly as a plain TCP session of the same server sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "grxlink.h"
#include "platform/pty.h"
#include "platform/win1251.h"
#include "support/link_fixture.h"
#include "testing/damaging_relay.h"

namespace qx::testing {
namespace {

// How bad the line is, and how much of the session crosses it. A frame survives with
// probability (1 - 1/N) to the power of its size on the wire, and the link repeats a damaged
// frame at once when the receiver's acknowledgement says so. Undamaged, the whole session
// is about 6.5 KB on the line, its largest frames the compressed interface description and
// refresh replies. At 1 in 500 it moves about 62 KB (the repeats) and takes well under a
// second. At 1 in 200 a frame of a couple of kilobytes practically never arrives intact: the
// description is still repeated when its 30-second write time-out ends the link, so at that
// rate only a session of short messages (logon, small tables, transactions, each frame a few
// hundred bytes at most) is carried; it is, in a fraction of a second.
struct LossyCase {
  const char* name;
  uint32_t one_in;
  bool whole_session;  // also the description and the large tables over the bad line
};

// Test names show the case by its name.
void PrintTo(const LossyCase& c, std::ostream* out) { *out << c.name; }

class LossyLine : public LinkSessionTest, public ::testing::WithParamInterface<LossyCase> {};

// Rows merged from refreshes keep the order they arrived in; a fresh open lists them in the
// server's order.
std::vector<std::string> Sorted(std::vector<std::string> records) {
  std::sort(records.begin(), records.end());
  return records;
}

std::vector<uint8_t> StructureBytes(int32_t session) {
  void* result = nullptr;
  EXPECT_EQ(GRXStructure(session, &result), 0);
  return result ? ResultBytes(result) : std::vector<uint8_t>{};
}

// Orders that rest, trade and sweep a book.
std::vector<OrderFields> Orders() {
  std::vector<OrderFields> orders(6);
  for (std::size_t i = 0; i < orders.size(); ++i) {
    orders[i].side = i % 2 == 0 ? 'B' : 'S';
    orders[i].price = i % 2 == 0 ? 4540 + static_cast<int64_t>(i) : 4520 - static_cast<int64_t>(i);
    orders[i].quantity = 50 + static_cast<int64_t>(i);
    orders[i].broker_ref = "LOSSY-" + std::to_string(i);
  }
  orders[5].board = "PBND";
  orders[5].code = "OBL001";
  orders[5].type = 'M';
  orders[5].side = 'B';
  orders[5].quantity = 100;  // takes the whole offer: one side of the book empties
  return orders;
}

TEST_P(LossyLine, EveryResultArrivesIntact) {
  const LossyCase& c = GetParam();
  grx::platform::PtyPair client_side = grx::platform::PtyPair::Open();
  grx::platform::PtyPair server_side = grx::platform::PtyPair::Open();
  grx::testing::DamagingRelay relay(client_side.TakeMasterLine(1), server_side.TakeMasterLine(1), c.one_in);
  relay.StartDamage();
  StartWith({"--listen", "127.0.0.1:0", "--serial", server_side.SlavePath()}, 2);
  const auto start = std::chrono::steady_clock::now();

  ClientSession lossy(SerialParams(client_side.SlavePath()));
  ASSERT_GE(lossy.Handle(), 0);
  ClientSession clean(Plain());
  const std::vector<uint8_t> description = StructureBytes(clean.Handle());
  if (c.whole_session) {
    ASSERT_EQ(StructureBytes(lossy.Handle()), description);
  }
  const InterfaceInfo info = ParseInterface(description);

  using Table = std::pair<std::string, std::string>;  // name, parameters
  const std::vector<Table> tables =
      c.whole_session ? std::vector<Table>{{"BOARDS", ""}, {"FIRMS", ""}, {"USERS", ""}, {"SECURITIES", ""},
                                           {"ORDERBOOK", std::string(16, ' ')}, {"ORDERS", ""}, {"TRADES", ""}}
                      : std::vector<Table>{{"BOARDS", ""}, {"FIRMS", ""}, {"USERS", ""}, {"ORDERBOOK", "PBNDOBL001      "}};
  std::vector<RowStore> seen;
  std::vector<std::pair<int32_t, int32_t>> handles;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    seen.emplace_back(info.Table(tables[i].first));
    const auto [handle, rows] = lossy.Open(tables[i].first, tables[i].second);
    seen.back().Apply(rows);
    handles.emplace_back(handle, static_cast<int32_t>(i));
  }
  const std::vector<OrderFields> orders = Orders();
  for (const OrderFields& order : orders) {
    const auto [rc, text] = lossy.Exec("ORDER", OrderParams(order));
    EXPECT_EQ(rc, 0) << order.broker_ref << ": " << text;
    EXPECT_NE(text.find("зарегистрирована"_w1251), std::string::npos) << text;
  }
  for (const TableBlock& block : lossy.Refresh(handles)) seen.at(static_cast<std::size_t>(block.ref)).Apply(block);
  EXPECT_TRUE(lossy.Refresh(handles).empty());
  lossy.Disconnect();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // What crossed the bad line equals what a clean session reads now, and every order was
  // entered exactly once.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    RowStore fresh(info.Table(tables[i].first));
    fresh.Apply(clean.Open(tables[i].first, tables[i].second).second);
    EXPECT_EQ(Sorted(seen[i].Records()), Sorted(fresh.Records())) << tables[i].first;
  }
  RowStore all_orders(info.Table("ORDERS"));
  all_orders.Apply(clean.Open("ORDERS").second);
  for (const OrderFields& order : orders) EXPECT_EQ(all_orders.Where("BROKERREF", order.broker_ref).size(), 1u);

  std::printf("lossy line, 1 byte in %u damaged: %llu bytes relayed, %llu damaged, session %.2f s\n", c.one_in,
              static_cast<unsigned long long>(relay.Relayed()), static_cast<unsigned long long>(relay.Damaged()),
              seconds);
  EXPECT_GT(relay.Damaged(), 5u);  // the line really was bad
}

INSTANTIATE_TEST_SUITE_P(Rates, LossyLine,
                         ::testing::Values(LossyCase{"WholeSessionOneIn500", 500, true},
                                           LossyCase{"ShortMessagesOneIn200", 200, false}),
                         [](const ::testing::TestParamInfo<LossyCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace qx::testing
