// MatchingEngine: the order books of every security of a market and what happens to them.
// Orders enter, trade in price-time priority at the resting orders' prices, rest in the book
// or lose their remainder, and are withdrawn; every change is written to the tables through
// EngineTables while the security's lock is held, so a refresh never sees a book and its
// trades disagree for long.
//
// Thread-safety: each security has its own lock; orders of different securities run in
// parallel. Order numbers come from one atomic counter and are found again through a
// directory split into shards with a lock each. Nothing locks the whole market.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine_tables.h"
#include "engine/trading_types.h"

namespace qx {

struct OrderEntry {
  std::string board;     // trimmed or padded; either works
  std::string security;
  char side = 'B';
  bool market = false;
  bool one_price = false;    // trade at the best price only
  bool cancel_rest = false;  // withdraw what is left after trading
  int64_t price = 0;         // smallest units of the security's price
  int64_t quantity = 0;      // lots
  int64_t hidden = 0;        // lots not shown in the book
  std::string account, broker_ref, ext_ref;
  Trader trader;
};

struct EngineResult {
  bool accepted = false;
  std::string text;  // Windows-1251, for the client
  int64_t order_number = 0;
  int64_t filled = 0;
};

struct QuoteView {
  SecurityInfo info;
  std::optional<int64_t> bid, offer, last;
};

class MatchingEngine {
 public:
  MatchingEngine(std::vector<SecurityInfo> securities, EngineTables& tables);

  EngineResult Enter(const OrderEntry& entry);
  // A trader withdraws orders of its own firm (sessions without identity: orders without a
  // firm).
  EngineResult Withdraw(int64_t order_number, const Trader& trader);

  std::vector<std::string> SecurityKeys() const;
  std::optional<QuoteView> Quote(const std::string& key) const;
  const SecurityInfo* Find(std::string_view board, std::string_view code) const;

 private:
  struct Security {
    SecurityInfo info;
    std::mutex mutex;
    OrderBook book;
    std::unordered_map<int64_t, Order> active;
    DayTotals totals;
    std::map<std::string, std::pair<int64_t, int64_t>> positions;  // account -> bought, sold
  };

  struct DirectoryShard {
    std::mutex mutex;
    std::unordered_map<int64_t, Security*> orders;
  };

  Security* FindSecurity(std::string_view board, std::string_view code) const;
  void Remember(int64_t order_number, Security* security);
  Security* Lookup(int64_t order_number);
  // Books, quotes and totals after a change, under the security's lock.
  void Publish(Security& s, bool traded);
  int64_t Money(const Security& s, int64_t price, int64_t quantity) const;
  void Account(Security& s, const std::string& account, Side side, int64_t quantity);

  std::map<std::string, std::unique_ptr<Security>> securities_;  // fixed after construction
  EngineTables& tables_;
  std::atomic<int64_t> next_order_{1};
  std::atomic<int64_t> next_trade_{1};
  std::array<DirectoryShard, 16> directory_;
};

// A price in smallest units as a decimal text ("45.40").
std::string PriceText(int64_t units, int decimals);

}  // namespace qx
