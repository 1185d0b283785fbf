// The order book alone: who trades with whom, at which price, and what the book shows.
#include <gtest/gtest.h>

#include "engine/order_book.h"

namespace qx {
namespace {

// Ids lists the resting order ids in fill order, which is the order matching took them.
std::vector<int64_t> Ids(const std::vector<Fill>& fills) {
  std::vector<int64_t> out;
  for (const Fill& f : fills) out.push_back(f.resting_id);
  return out;
}

TEST(OrderBook, BetterPriceFirstThenArrival) {
  OrderBook book;
  book.Add(Side::kSell, {1, 101, 3, 0});
  book.Add(Side::kSell, {2, 100, 2, 0});
  book.Add(Side::kSell, {3, 100, 2, 0});
  // Buy 5 with limit 101. Orders 2 and 3 at 100 give 2 + 2 lots, then 1 lot comes from order 1 at
  // 101, leaving its balance at 3 - 1 = 2.
  const auto fills = book.Match(Side::kBuy, 101, 5, false);
  EXPECT_EQ(Ids(fills), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_EQ(fills[0].price, 100);
  EXPECT_EQ(fills[2].price, 101);  // the resting order's price, not the incoming limit
  EXPECT_EQ(fills[2].quantity, 1);
  EXPECT_EQ(fills[2].resting_balance, 2);
  EXPECT_EQ(book.Levels(Side::kSell), (std::vector<Level>{{101, 2}}));

  // Buyers rank by the higher price.
  book.Add(Side::kBuy, {4, 99, 1, 0});
  book.Add(Side::kBuy, {5, 100, 1, 0});
  book.Add(Side::kBuy, {6, 99, 1, 0});
  // Sell 3 with limit 99. Order 5 at 100 comes first, then orders 4 and 6 at 99 in arrival order,
  // which uses up every buy.
  EXPECT_EQ(Ids(book.Match(Side::kSell, 99, 3, false)), (std::vector<int64_t>{5, 4, 6}));
  EXPECT_TRUE(book.Empty(Side::kBuy));
}

TEST(OrderBook, LimitsMarketOrdersAndOneLevel) {
  struct Case {
    const char* name;
    std::optional<int64_t> limit;
    int64_t quantity;
    bool one_level;
    std::vector<int64_t> filled_ids;
    int64_t filled;
    std::size_t orders_left;
  };
  // The book is 2 lots at 100, 3 at 101 and 4 at 105. A market order for 10 sweeps all 2 + 3 + 4 =
  // 9 lots and leaves 1 unfilled. A limit of 100 reaches only order 1.
  const Case cases[] = {
      {"limit stops at its price", 100, 10, false, {1}, 2, 2},
      {"limit below the book trades nothing", 99, 10, false, {}, 0, 3},
      {"market order sweeps every level", std::nullopt, 10, false, {1, 2, 3}, 9, 0},
      {"one level only", std::nullopt, 10, true, {1}, 2, 2},
      {"partial fill of the first order", std::nullopt, 1, false, {1}, 1, 3},
  };
  for (const Case& c : cases) {
    OrderBook book;
    book.Add(Side::kSell, {1, 100, 2, 0});
    book.Add(Side::kSell, {2, 101, 3, 0});
    book.Add(Side::kSell, {3, 105, 4, 0});
    // A nullopt limit makes a market order. one_level stops matching after the first price level.
    const auto fills = book.Match(Side::kBuy, c.limit, c.quantity, c.one_level);
    int64_t filled = 0;
    for (const Fill& f : fills) filled += f.quantity;
    EXPECT_EQ(Ids(fills), c.filled_ids) << c.name;
    EXPECT_EQ(filled, c.filled) << c.name;
    EXPECT_EQ(book.OrderCount(), c.orders_left) << c.name;
  }
}

TEST(OrderBook, WithdrawKeepsTheOthersInTheirPlaces) {
  OrderBook book;
  book.Add(Side::kBuy, {1, 50, 1, 0});
  book.Add(Side::kBuy, {2, 50, 1, 0});
  book.Add(Side::kBuy, {3, 50, 1, 0});
  // Remove hands back the removed order. It returns empty for an id already removed or never
  // added.
  const auto removed = book.Remove(2);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->balance, 1);
  EXPECT_FALSE(book.Remove(2));
  EXPECT_FALSE(book.Remove(77));
  // Orders 1 and 3 keep their arrival order after 2 is taken out between them.
  EXPECT_EQ(Ids(book.Match(Side::kSell, 50, 2, false)), (std::vector<int64_t>{1, 3}));
  EXPECT_FALSE(book.Best(Side::kBuy));  // the emptied level is gone
  EXPECT_TRUE(book.Levels(Side::kBuy).empty());
}

TEST(OrderBook, HiddenLotsTradeButAreNotShown) {
  OrderBook book;
  // The fourth value is the hidden part, so the level shows 10 - 6 + 5 = 9.
  book.Add(Side::kSell, {1, 10, 10, 6});  // shows 4
  book.Add(Side::kSell, {2, 10, 5, 0});
  EXPECT_EQ(book.Levels(Side::kSell), (std::vector<Level>{{10, 9}}));
  // The hidden lots keep their place in time: order 1 trades all ten before order 2.
  const auto fills = book.Match(Side::kBuy, 10, 12, false);
  // Buy 12: order 1 gives all 10 lots, order 2 gives 2, and 3 shown lots of order 2 remain.
  EXPECT_EQ(Ids(fills), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(fills[0].quantity, 10);
  EXPECT_EQ(book.Levels(Side::kSell), (std::vector<Level>{{10, 3}}));

  OrderBook iceberg;
  iceberg.Add(Side::kBuy, {7, 20, 5, 3});
  // Order 7 is 5 lots with 3 hidden, so 2 are shown. Selling 2 takes those; the 3 hidden lots
  // stay, absent from Levels but still counted by Best.
  iceberg.Match(Side::kSell, 20, 2, false);  // the shown part goes first
  EXPECT_TRUE(iceberg.Levels(Side::kBuy).empty());
  EXPECT_EQ(iceberg.Best(Side::kBuy), 20);  // still tradable
}

}  // namespace
}  // namespace qx
