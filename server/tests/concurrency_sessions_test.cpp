// Sessions of the client library on many threads at once against one qxserver program. Each
// thread owns its session (calls on different sessions may overlap, calls on one never do)
// and runs rounds of every kind of call, checking what comes back: the session table, the
// sessions' logs, the exchanges and reconnections of the library, and the server's sessions,
// journals and engine all see real overlap. Built with ThreadSanitizer by scripts/test; both
// processes are instrumented, and a report in the server shows as its exit status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "grxlink.h"
#include "market/field_values.h"
#include "platform/win1251.h"
#include "support/e2e_fixture.h"

namespace qx::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;
// A round makes 19 library calls: 8 threads x 20 rounds give 3040 per test. The budget only
// ends a hung run; a healthy one under ThreadSanitizer takes a small part of it.
constexpr auto kBudget = std::chrono::seconds(150);

// The broker reference that names the order of one thread's round.
std::string OrderRef(int thread, int round) { return "MT" + std::to_string(thread) + "-" + std::to_string(round); }

// "Заявка № 123 зарегистрирована ..." gives 123; -1 when the text names no order.
int64_t OrderNumber(const std::string& text) {
  const std::string sign = "№ "_w1251.data();
  const std::size_t at = text.find(sign);
  if (at == std::string::npos) return -1;
  const std::size_t digits = at + sign.size();
  const std::size_t end = text.find_first_not_of("0123456789", digits);
  if (end == digits) return -1;
  return std::stoll(text.substr(digits, end - digits));
}

const TableBlock* BlockFor(const std::vector<TableBlock>& blocks, int32_t ref) {
  for (const TableBlock& b : blocks)
    if (b.ref == ref) return &b;
  return nullptr;
}

class ConcurrentSessions : public ServerTest {
 protected:
  // One thread's rounds. Failures are recorded with the thread and round; a round that fails
  // ends that thread's work (its session is still freed).
  void Rounds(int thread) {
    const bool access_point = thread % 2 == 1;
    for (int round = 0; round < kRounds; ++round) {
      if (std::chrono::steady_clock::now() > deadline_) {
        ADD_FAILURE() << "thread " << thread << " ran out of time before round " << round;
        return;
      }
      SCOPED_TRACE("thread " + std::to_string(thread) + ", round " + std::to_string(round));
      try {
        if (!Round(thread, round, access_point)) return;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return;
      }
      ++rounds_done_;
    }
  }

  bool Round(int thread, int round, bool access_point) {
    // Half the access-point threads log on as either trader; their firms differ. The server
    // finds the session of an access-point relogon by its user and logon text alone, so two
    // sessions of one user with the same text cannot be told apart when both lose their
    // connections at once: each thread's text carries its own FEEDBACK line.
    const bool second_trader = access_point && thread % 4 == 3;
    const std::string extra = "LOGGING=2\nFEEDBACK=thread " + std::to_string(thread) + "\n";
    const std::string params = !access_point ? Plain(extra) : second_trader ? Trader2(extra) : Trader1(extra);
    ClientSession s(params);  // frees the session when the round ends early
    const int32_t handle = s.Handle();
    if (handle < 0) return false;

    const InterfaceInfo info = s.Structure();
    EXPECT_EQ(info.name, "QXDEMO");
    const auto [secs, all_secs] = s.Open("SECURITIES");
    EXPECT_EQ(all_secs.rows.size(), 5u);
    const auto [orders, no_orders] = s.Open("ORDERS", "", 0);
    EXPECT_TRUE(no_orders.rows.empty());  // not asked for completely: news start now
    const auto [clock, no_clock] = s.Open("QXSYSTIME", "", 0);

    void* data = nullptr;
    int32_t length = 0;
    if (GRXGetSnapshot(handle, &data, &length) != 0 || length <= 0) {
      ADD_FAILURE() << "GRXGetSnapshot failed";
      return false;
    }
    // Copied at once: an access-point snapshot lives in the request builder.
    const std::string snapshot(static_cast<const char*>(data), static_cast<std::size_t>(length));

    // Every thread buys below the seeded offers and nobody sells: no order of the test trades,
    // so each rests until it is withdrawn and its row is predictable.
    OrderFields bid;
    bid.account = second_trader ? "MC0002-01" : "L01-00000F00";
    bid.price = 4000 + thread;
    bid.quantity = 1 + round;
    bid.broker_ref = OrderRef(thread, round);
    const auto [order_rc, order_text] = s.Exec("ORDER", OrderParams(bid));
    const int64_t number = OrderNumber(order_text);
    if (order_rc != 0 || number <= 0) {
      ADD_FAILURE() << "ORDER gave " << order_rc << ": " << order_text;
      return false;
    }

    const MessageInfo& orders_table = info.Table("ORDERS");
    const std::vector<std::pair<int32_t, int32_t>> watched{{orders, 1}, {clock, 2}};
    const auto entered = s.Refresh(watched);
    const TableBlock* entered_orders = BlockFor(entered, 1);
    const TableBlock* tick = BlockFor(entered, 2);
    if (entered_orders == nullptr || tick == nullptr) {
      ADD_FAILURE() << "the refresh after the order lacks the orders or the clock";
      return false;
    }
    EXPECT_EQ(tick->rows.size(), 1u);
    RowStore rows(orders_table);
    rows.Apply(*entered_orders);
    const auto mine = rows.Where("BROKERREF", bid.broker_ref);
    if (mine.size() != 1) {
      ADD_FAILURE() << "the refresh shows " << mine.size() << " rows of the order";
      return false;
    }
    EXPECT_EQ(std::stoll(rows.Value(mine[0], "ORDERNO")), number);
    EXPECT_EQ(rows.Value(mine[0], "STATUS"), "O");
    EXPECT_EQ(rows.Value(mine[0], "QUANTITY"), FormatNumber(bid.quantity, 10));

    const auto [withdraw_rc, withdraw_text] = s.Exec("WITHDRAW", FormatNumber(number, 10));
    EXPECT_EQ(withdraw_rc, 0) << withdraw_text;
    rows.Apply(s.Refresh({{orders, 1}}).at(0));  // at least this order changed
    EXPECT_EQ(rows.Value(rows.Where("BROKERREF", bid.broker_ref).at(0), "STATUS"), "W");

    // Back to the positions before the order: the next refresh brings it again, withdrawn.
    char message[256] = {};
    EXPECT_EQ(GRXSetSnapshot(handle, snapshot.data(), length, message), 0) << message;
    RowStore again(orders_table);
    const auto replayed = s.Refresh({{orders, 1}});
    if (const TableBlock* block = BlockFor(replayed, 1)) again.Apply(*block);
    const auto seen_again = again.Where("BROKERREF", bid.broker_ref);
    if (seen_again.size() != 1) {
      ADD_FAILURE() << "the refresh after the restore shows " << seen_again.size() << " rows of the order";
      return false;
    }
    EXPECT_EQ(again.Value(seen_again[0], "STATUS"), "W");

    EXPECT_EQ(GRXCloseTable(handle, clock), 0);
    EXPECT_EQ(GRXCloseTable(handle, clock), -14);
    EXPECT_EQ(GRXFreeBuffer(handle), 0);
    EXPECT_EQ(s.Disconnect(), 0);
    return !::testing::Test::HasFailure();
  }

  // Runs the threads to their end, then checks with a fresh session that the server holds
  // each order of the test exactly once, withdrawn, and that the server stops cleanly.
  void RunThreads() {
    deadline_ = std::chrono::steady_clock::now() + kBudget;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([this, t] { Rounds(t); });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(rounds_done_.load(), kThreads * kRounds);

    ClientSession checker(Plain());
    const InterfaceInfo info = checker.Structure();
    RowStore orders(info.Table("ORDERS"));
    orders.Apply(checker.Open("ORDERS").second);
    for (int t = 0; t < kThreads; ++t)
      for (int r = 0; r < kRounds; ++r) {
        const auto found = orders.Where("BROKERREF", OrderRef(t, r));
        ASSERT_EQ(found.size(), 1u) << OrderRef(t, r);
        EXPECT_EQ(orders.Value(found[0], "STATUS"), "W") << OrderRef(t, r);
      }
    checker.Disconnect();
    const int status = server_->Stop();
    EXPECT_EQ(status, 0) << grx::testing::ReadFile(server_->StderrPath());
  }

  std::chrono::steady_clock::time_point deadline_;
  std::atomic<int> rounds_done_{0};
};

TEST_F(ConcurrentSessions, EightThreadsEachWithItsOwnSession) {
  StartServer();
  RunThreads();
}

// Every session's connection ends once, after the server executed its seventh message and
// before the reply left: a plain session's ORDER, an access-point session's first refresh
// (its snapshot is made from its cookies, without a message). The library reconnects inside the call on every
// thread at about the same time, sends the request again and gets the kept reply: each order
// is still entered exactly once.
TEST_F(ConcurrentSessions, EveryReplyLostOnceAndRecovered) {
  StartServer({"--drop-reply", "7"});
  RunThreads();
  EXPECT_NE(AllLogs().find("Reconnected OK."), std::string::npos);
  EXPECT_NE(grx::testing::ReadFile(server_->StderrPath()).find("answered again from its kept reply"), std::string::npos);
}

}  // namespace
}  // namespace qx::testing
