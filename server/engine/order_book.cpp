/*
 * Keeps each side as a map from price to a FIFO list, bids high to low and asks low to high, so
 * begin() is the best level, plus an index from order number to side, price and list position.
 * Match walks the opposite side from its best level, front of each list first. Add and Remove keep
 * lists and index in step, and an emptied level is erased at once.
 */
#include "engine/order_book.h"

#include <algorithm>

namespace qx {

namespace {

int64_t Shown(const BookOrder& o) { return std::max<int64_t>(o.balance - o.hidden, 0); }

}  // namespace

template <class SideLevels>
std::vector<Fill> OrderBook::MatchAgainst(SideLevels& levels, std::optional<int64_t> limit, bool buying,
                                          int64_t quantity, bool one_level) {
  std::vector<Fill> fills;
  while (quantity > 0 && !levels.empty()) {
    auto level = levels.begin();
    const int64_t price = level->first;
    // A market order has no limit, so it goes on until its quantity or the opposite side runs out.
    if (limit && (buying ? price > *limit : price < *limit)) break;
    Queue& queue = level->second;
    while (quantity > 0 && !queue.empty()) {
      BookOrder& resting = queue.front();
      const int64_t traded = std::min(quantity, resting.balance);
      resting.balance -= traded;
      // Hidden lots trade like shown ones; hidden is cut to the new balance so it never exceeds
      // it.
      resting.hidden = std::min(resting.hidden, resting.balance);
      quantity -= traded;
      fills.push_back(Fill{resting.id, price, traded, resting.balance});
      if (resting.balance == 0) {
        index_.erase(resting.id);
        queue.pop_front();
      }
    }
    if (queue.empty()) levels.erase(level);
    // Example: a sell of 5 limited at 100 against bids 101:[2] and 100:[4] fills 2 at 101 and 3 at
    // 100, leaving 1 resting there; with one_level it stops after the 2 at 101.
    if (one_level) break;
  }
  return fills;
}

std::vector<Fill> OrderBook::Match(Side side, std::optional<int64_t> limit, int64_t quantity, bool one_level) {
  return side == Side::kBuy ? MatchAgainst(asks_, limit, true, quantity, one_level)
                            : MatchAgainst(bids_, limit, false, quantity, one_level);
}

void OrderBook::Add(Side side, const BookOrder& order) {
  Queue& queue = side == Side::kBuy ? bids_[order.price] : asks_[order.price];
  queue.push_back(order);
  // std::list iterators stay valid when other entries are erased, so this position stays usable
  // until the order leaves.
  index_[order.id] = Place{side, order.price, std::prev(queue.end())};
}

std::optional<BookOrder> OrderBook::Remove(int64_t id) {
  const auto found = index_.find(id);
  if (found == index_.end()) return std::nullopt;
  const Place place = found->second;
  index_.erase(found);
  const BookOrder order = *place.it;
  const auto drop = [&](auto& levels) {
    const auto level = levels.find(place.price);
    level->second.erase(place.it);
    if (level->second.empty()) levels.erase(level);
  };
  if (place.side == Side::kBuy)
    drop(bids_);
  else
    drop(asks_);
  return order;
}

std::optional<int64_t> OrderBook::Best(Side side) const {
  if (side == Side::kBuy) return bids_.empty() ? std::nullopt : std::optional<int64_t>(bids_.begin()->first);
  return asks_.empty() ? std::nullopt : std::optional<int64_t>(asks_.begin()->first);
}

std::vector<Level> OrderBook::Levels(Side side) const {
  std::vector<Level> out;
  const auto collect = [&](const auto& levels) {
    for (const auto& [price, queue] : levels) {
      int64_t shown = 0;
      for (const BookOrder& o : queue) shown += Shown(o);
      if (shown > 0) out.push_back(Level{price, shown});
    }
  };
  if (side == Side::kBuy)
    collect(bids_);
  else
    collect(asks_);
  return out;
}

bool OrderBook::Empty(Side side) const { return side == Side::kBuy ? bids_.empty() : asks_.empty(); }

}  // namespace qx
