// OrderBook: the resting orders of one board and security in price-time priority. Buy orders
// rank by higher price, sell orders by lower price, and orders at one price by arrival. An
// incoming order trades with the best resting orders of the other side at their prices.
//
// The book knows numbers only (order numbers, prices in the security's smallest units,
// quantities in lots); the engine keeps everything else about an order. Part of a quantity
// may be hidden: the book trades it like the rest but does not show it in its levels.
//
// Not thread-safe: the engine guards each book with the lock of its security.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qx {

enum class Side : char { kBuy = 'B', kSell = 'S' };

struct BookOrder {
  int64_t id = 0;
  int64_t price = 0;
  int64_t balance = 0;  // lots still to trade
  int64_t hidden = 0;   // lots of the balance not shown
};

struct Fill {
  int64_t resting_id = 0;
  int64_t price = 0;            // the resting order's price
  int64_t quantity = 0;
  int64_t resting_balance = 0;  // what the resting order has left afterwards
};

struct Level {
  int64_t price = 0;
  int64_t visible = 0;  // lots shown at this price
  friend bool operator==(const Level&, const Level&) = default;
};

class OrderBook {
 public:
  // Trades an incoming order of `side` for `quantity` lots against the other side: a limit
  // order down to (buying: up to) its limit, a market order (no limit) at any price. With
  // one_level it trades at the best price only. Resting orders filled completely leave the
  // book. Gives the fills in the order they happened.
  std::vector<Fill> Match(Side side, std::optional<int64_t> limit, int64_t quantity, bool one_level);

  // Puts an order behind the others at its price.
  void Add(Side side, const BookOrder& order);
  // Takes an order out; gives it, or nothing when it is not in the book.
  std::optional<BookOrder> Remove(int64_t id);

  std::optional<int64_t> Best(Side side) const;
  // Price levels best first, with the lots they show; a level that shows nothing is left out.
  std::vector<Level> Levels(Side side) const;
  bool Empty(Side side) const;
  std::size_t OrderCount() const { return index_.size(); }

 private:
  using Queue = std::list<BookOrder>;
  struct Place {
    Side side;
    int64_t price;
    Queue::iterator it;
  };

  template <class SideLevels>
  std::vector<Fill> MatchAgainst(SideLevels& levels, std::optional<int64_t> limit, bool buying, int64_t quantity,
                                 bool one_level);

  std::map<int64_t, Queue, std::greater<int64_t>> bids_;
  std::map<int64_t, Queue> asks_;
  std::unordered_map<int64_t, Place> index_;
};

}  // namespace qx
