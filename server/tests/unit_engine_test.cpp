// The matching engine inside a market: what orders and withdrawals do to the tables.
#include <gtest/gtest.h>

#include "engine/market_simulator.h"
#include "engine/transaction_runner.h"
#include "market/market.h"
#include "market/market_loader.h"
#include "platform/win1251.h"
#include "support/client_session.h"
#include "support/table_reader.h"

namespace qx {
namespace {

using testing::ParseBlock;
using testing::RowStore;

// Each test builds its own Market, and info_ is parsed from that market's own interface
// description, so each RowStore reads tables in the layout the server sends.
class Engine : public ::testing::Test {
 protected:
  // The demo market without its seeded books, so each test lays out the book it needs.
  Engine() : market_(EmptyBooks()), info_(testing::ParseInterface(market_.InterfaceDescription())) {}

  static MarketDefinition EmptyBooks() {
    MarketDefinition d = LoadMarket(EmbeddedDemoMarket());
    d.seed_orders.clear();
    return d;
  }

  // Enters an order on board PEQB with an account named after the trader's firm: firm MC0001 uses
  // account MC0001-ACC.
  EngineResult Enter(char side, int64_t price, int64_t quantity, const Trader& who, bool market = false,
                     const char* code = "REESR") {
    OrderEntry e;
    e.board = "PEQB";
    e.security = code;
    e.side = side;
    e.price = price;
    e.quantity = quantity;
    e.market = market;
    e.account = who.firm_id + "-ACC";
    e.trader = who;
    return market_.Engine()->Enter(e);
  }

  // The whole table as a client holds it after opening it.
  RowStore Table(const std::string& name) {
    // Writes the whole table as one block with ref 0 through the writer the server uses, then
    // parses it back, so the store holds what a client gets on opening the table.
    const Market::Table& t = *market_.FindTable(name);
    grx::TOutStream out;
    BlockWriter block(out, 0);
    t.feed->WriteAll({}, block);
    block.Finish(false);
    grx::ByteReader in(out.Body());
    RowStore store(info_.Table(name));
    store.Apply(ParseBlock(in));
    return store;
  }

  Market market_;
  testing::InterfaceInfo info_;
  // Two traders of different firms, so withdrawals can exercise the firm check.
  const Trader first_{"TRADER1", "MC0001"};
  const Trader second_{"TRADER2", "MC0002"};
};

// A buy of 4 at up to 4550 meets a resting sell of 10 at 4540 and trades at the resting price. The
// seller keeps 6, seen in its ORDERS row and in the single book level, and the taker is fully
// filled.
TEST_F(Engine, CrossingOrderTradesAndEveryTableFollows) {
  const EngineResult resting = Enter('S', 4540, 10, first_);
  ASSERT_TRUE(resting.accepted) << resting.text;
  const EngineResult taker = Enter('B', 4550, 4, second_);
  ASSERT_TRUE(taker.accepted);
  EXPECT_EQ(taker.filled, 4);

  RowStore orders = Table("ORDERS");
  const auto maker = orders.Where("ORDERNO", FormatNumber(resting.order_number, 10));
  ASSERT_EQ(maker.size(), 1u);
  EXPECT_EQ(orders.Value(maker[0], "BALANCE"), "0000000006");
  EXPECT_EQ(orders.Value(maker[0], "STATUS"), "O");
  const auto buyer = orders.Where("ORDERNO", FormatNumber(taker.order_number, 10));
  EXPECT_EQ(orders.Value(buyer[0], "STATUS"), "M");
  // 4 lots of 10 pieces at 45.40: 1816.00 in kopecks.
  EXPECT_EQ(orders.Value(buyer[0], "VALUE"), FormatNumber(181600, 16));

  RowStore trades = Table("TRADES");
  ASSERT_EQ(trades.Count(), 2u);  // one row per side, one trade number
  EXPECT_EQ(trades.Value(trades.Records()[0], "TRADENO"), trades.Value(trades.Records()[1], "TRADENO"));
  EXPECT_EQ(trades.Value(trades.Records()[0], "PRICE"), FormatNumber(4540, 10));

  RowStore secs = Table("SECURITIES");
  const auto reesr = secs.Where("SECCODE", "REESR");
  EXPECT_EQ(secs.Value(reesr[0], "LAST"), FormatNumber(4540, 10));
  // The seller's remaining 6 at 4540 is now the best offer.
  EXPECT_EQ(secs.Value(reesr[0], "OFFER"), FormatNumber(4540, 10));
  EXPECT_EQ(secs.Value(reesr[0], "VOLTODAY"), FormatNumber(4, 12));

  RowStore book = Table("ORDERBOOK");
  ASSERT_EQ(book.Count(), 1u);
  EXPECT_EQ(book.Value(book.Records()[0], "QUANTITY"), FormatNumber(6, 10));
}

// Each case breaks one rule of Enter. The test looks for a fragment of each rejection text and
// finally checks that no rejected order left an ORDERS row.
TEST_F(Engine, RejectionsLeaveNoTrace) {
  struct Case {
    const char* name;
    char side;
    int64_t price, quantity, hidden;
    bool market;
    const char* code;
    std::string text;
  };
  const Case cases[] = {
      {"unknown security", 'B', 100, 1, 0, false, "NOSUCH", "не найден"_w1251.data()},
      {"suspended", 'B', 100, 1, 0, false, "ARCTK", "приостановлены"_w1251.data()},
      {"no quantity", 'B', 100, 0, 0, false, "REESR", "Количество"_w1251.data()},
      {"all hidden", 'B', 100, 5, 5, false, "REESR", "Скрытое количество"_w1251.data()},
      {"limit without price", 'B', 0, 1, 0, false, "REESR", "Цена"_w1251.data()},
      {"market order into an empty book", 'B', 0, 1, 0, true, "REESR", "Нет встречных заявок"_w1251.data()},
      {"no such side", 'X', 100, 1, 0, false, "REESR", "Направление"_w1251.data()},
  };
  for (const Case& c : cases) {
    OrderEntry e;
    e.board = "PEQB";
    e.security = c.code;
    e.side = c.side;
    e.price = c.price;
    e.quantity = c.quantity;
    e.hidden = c.hidden;
    e.market = c.market;
    const EngineResult r = market_.Engine()->Enter(e);
    EXPECT_FALSE(r.accepted) << c.name;
    EXPECT_NE(r.text.find(c.text), std::string::npos) << c.name;
  }
  EXPECT_EQ(Table("ORDERS").Count(), 0u);
}

// Asks for 10 against 3 + 2 on offer: it fills 5 across both levels, the unfilled 5 is withdrawn,
// the order ends with status W, and the book is left empty.
TEST_F(Engine, MarketOrderTakesWhatThereIsAndDropsTheRest) {
  Enter('S', 4540, 3, first_);
  Enter('S', 4560, 2, first_);
  const EngineResult r = Enter('B', 0, 10, second_, true);
  ASSERT_TRUE(r.accepted);
  EXPECT_EQ(r.filled, 5);
  EXPECT_NE(r.text.find("остаток 5 снят"_w1251), std::string::npos) << r.text;
  RowStore orders = Table("ORDERS");
  EXPECT_EQ(orders.Value(orders.Where("ORDERNO", FormatNumber(r.order_number, 10))[0], "STATUS"), "W");
  EXPECT_EQ(Table("ORDERBOOK").Count(), 0u);
}

// Withdrawal goes by firm, not trader: another trader of MC0001 may withdraw, TRADER2 of MC0002
// may not. A second withdrawal and an unknown order number are both refused.
TEST_F(Engine, OnlyTheOwnFirmWithdrawsAndOnlyOnce) {
  const EngineResult r = Enter('B', 4500, 7, first_);
  const EngineResult other = market_.Engine()->Withdraw(r.order_number, second_);
  EXPECT_FALSE(other.accepted);
  EXPECT_NE(other.text.find("другой фирмой"_w1251), std::string::npos);
  const EngineResult mine = market_.Engine()->Withdraw(r.order_number, Trader{"OTHER", "MC0001"});
  EXPECT_TRUE(mine.accepted) << mine.text;
  EXPECT_NE(mine.text.find("остаток 7"_w1251), std::string::npos);
  EXPECT_FALSE(market_.Engine()->Withdraw(r.order_number, first_).accepted);
  EXPECT_FALSE(market_.Engine()->Withdraw(999999, first_).accepted);
  EXPECT_EQ(Table("ORDERBOOK").Count(), 0u);
  RowStore orders = Table("ORDERS");
  EXPECT_EQ(orders.Value(orders.Records()[0], "STATUS"), "W");
}

// WITHDRAWLIST takes order numbers as 10-digit fields: two real orders and one unknown give 2 of 3
// withdrawn, and 9 digits is refused. SENDMESSAGE takes a 12-byte recipient and 100-byte text, and
// only the known recipient yields a message row.
TEST_F(Engine, WithdrawListAndMessagesThroughTheirTransactions) {
  const int64_t a = Enter('B', 4500, 1, first_).order_number;
  const int64_t b = Enter('B', 4501, 1, first_).order_number;
  const TransactionDef& list = *market_.Definition().FindTransaction("WITHDRAWLIST");
  const std::string params = FormatNumber(a, 10) + FormatNumber(b, 10) + FormatNumber(424242, 10);
  const TransactionOutcome out = RunTransaction(market_, list, params, first_);
  EXPECT_TRUE(out.accepted);
  EXPECT_NE(out.text.find("Снято заявок: 2 из 3"_w1251), std::string::npos) << out.text;
  EXPECT_FALSE(RunTransaction(market_, list, FormatNumber(a, 9), first_).accepted);  // not a whole instance

  const TransactionDef& message = *market_.Definition().FindTransaction("SENDMESSAGE");
  EXPECT_TRUE(RunTransaction(market_, message, PadRight("TRADER2", 12) + PadRight("hello", 100), first_).accepted);
  EXPECT_FALSE(RunTransaction(market_, message, PadRight("NOBODY", 12) + PadRight("hello", 100), first_).accepted);
  RowStore messages = Table("BCMESSAGES");
  ASSERT_EQ(messages.Count(), 1u);
  EXPECT_EQ(messages.Value(messages.Records()[0], "FROMUSER"), "TRADER1");
}

// This test alone keeps the seeded books and runs 2000 simulator steps with seed 12345. Afterwards
// no security may have its best bid at or above its best offer, and TRADES must hold at least one
// row.
TEST_F(Engine, SimulatedTradingNeverLeavesACrossedBook) {
  MarketDefinition d = LoadMarket(EmbeddedDemoMarket());
  Market seeded(std::move(d));
  MarketSimulator simulator(seeded, 100, 12345);
  for (int i = 0; i < 2000; ++i) simulator.Step();
  for (const std::string& key : seeded.Engine()->SecurityKeys()) {
    const auto q = seeded.Engine()->Quote(key);
    if (q->bid && q->offer) {
      EXPECT_LT(*q->bid, *q->offer) << key;
    }
  }
  EXPECT_GT(static_cast<const JournalTable*>(seeded.FindTable("TRADES")->feed)->RowCount(), 0u);
}

}  // namespace
}  // namespace qx
