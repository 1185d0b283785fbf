// The engine's records: who trades, a security's facts and day totals, an order's state and a
// trade. Codes are kept padded to their table widths (board 4, security 12), so they serve as
// keys of the tables as they are.
// Plain values; a record belongs to whoever holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/order_book.h"

namespace qx {

// The user and firm behind a request; both blank for sessions without identity.
struct Trader {
  std::string user_id;
  std::string firm_id;
};

struct SecurityInfo {
  std::string board;     // 4 characters
  std::string code;      // 12 characters
  int decimals = 0;      // of its prices
  int64_t lot_size = 1;  // pieces per lot
  bool suspended = false;
  int64_t previous_price = 0;

  std::string Key() const { return board + code; }
};

struct DayTotals {
  std::optional<int64_t> last, high, low;
  int64_t last_quantity = 0;
  int64_t volume = 0;  // lots
  int64_t value = 0;   // money, two implied decimals
  int64_t trades = 0;
  std::string last_time;  // hhnnss
};

enum class OrderStatus : char { kActive = 'O', kMatched = 'M', kWithdrawn = 'W' };

struct Order {
  int64_t number = 0;
  std::string board, code;
  Side side = Side::kBuy;
  bool market = false;
  int64_t price = 0;
  int64_t quantity = 0;
  int64_t balance = 0;
  int64_t hidden = 0;
  int64_t value = 0;  // money of the executed part, two implied decimals
  OrderStatus status = OrderStatus::kActive;
  std::string account, user_id, firm_id, broker_ref, ext_ref;
  std::string time;           // hhnnss of entry
  std::string withdraw_time;  // hhnnss, blank while not withdrawn
};

struct Trade {
  int64_t number = 0;
  int64_t order_number = 0;
  Side side = Side::kBuy;
  std::string board, code;
  int64_t price = 0;
  int64_t quantity = 0;
  int64_t value = 0;
  std::string time;
  std::string account, user_id, firm_id, broker_ref;
};

}  // namespace qx
