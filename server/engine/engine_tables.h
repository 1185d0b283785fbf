// EngineTables: where the engine's changes become table rows (orders, trades, order books,
// security prices and day totals, positions). Any of the tables may be missing from a market;
// writes to a missing table, and of fields a table does not have, are skipped.
//
// Thread-safety: as the tables it writes (each guards itself); any thread.
#pragma once

#include <string>
#include <vector>

#include "engine/trading_types.h"
#include "market/book_table.h"
#include "market/journal_table.h"

namespace qx {

class EngineTables {
 public:
  EngineTables(JournalTable* orders, JournalTable* trades, BookTable* book, JournalTable* securities,
               JournalTable* positions);

  void WriteOrder(const Order& order);
  // The fields that matching and withdrawals change.
  void WriteOrderProgress(const Order& order);
  void WriteTrade(const Trade& trade);
  void WriteBook(const SecurityInfo& security, const std::vector<Level>& bids, const std::vector<Level>& asks);
  void WriteQuotes(const SecurityInfo& security, std::optional<int64_t> bid, std::optional<int64_t> offer);
  void WriteTotals(const SecurityInfo& security, const DayTotals& totals);
  void WritePosition(const std::string& account, const SecurityInfo& security, int64_t bought, int64_t sold);

 private:
  struct OrderFields {
    int number, time, status, side, type, board, code, price, quantity, balance, hidden, value, account, user,
        firm, broker_ref, ext_ref, withdraw_time;
  };
  struct TradeFields {
    int number, order, time, side, board, code, price, quantity, value, account, user, firm, broker_ref;
  };
  struct SecurityFields {
    int board, code, bid, offer, last, last_quantity, high, low, volume, value, trades, time;
  };
  struct PositionFields {
    int account, board, code, bought, sold, net;
  };

  JournalTable* orders_;
  JournalTable* trades_;
  BookTable* book_;
  JournalTable* securities_;
  JournalTable* positions_;
  OrderFields of_{};
  TradeFields tf_{};
  SecurityFields sf_{};
  PositionFields pf_{};
  int book_side_ = -1, book_price_ = -1, book_quantity_ = -1;
};

}  // namespace qx
