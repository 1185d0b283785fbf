// Market: one running market. It owns the definition, the interface description bytes, a
// feed per table (reference and engine tables with change journals, order books as groups,
// the clock made when asked), the matching engine with the orders of the market file in its
// books, the users with their firms, and the users' password hashes.
//
// Thread-safety: everything but SetPasswordHash may be used from any thread once constructed;
// SetPasswordHash is for start-up, before sessions exist.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/matching_engine.h"
#include "market/book_table.h"
#include "market/journal_table.h"
#include "market/market_definition.h"
#include "market/table_feed.h"

namespace qx {

class Market {
 public:
  struct Table {
    const TableDef* def = nullptr;
    const TableFeed* feed = nullptr;
    int index = 0;
  };

  // Throws EMarketError when the definition's tables and transactions do not fit together
  // (an order transaction without an orders table, a seed order for an unknown security...).
  explicit Market(MarketDefinition definition);
  ~Market();
  Market(const Market&) = delete;
  Market& operator=(const Market&) = delete;

  const MarketDefinition& Definition() const { return definition_; }
  const std::vector<uint8_t>& InterfaceDescription() const { return interface_; }

  const Table* FindTable(std::string_view name) const;
  const Table* TableAt(int index) const;

  // Null when the market trades nothing (no securities or no orders table).
  MatchingEngine* Engine() { return engine_.get(); }

  // The user (trimmed id) and its firm, when USERS has the user.
  std::optional<Trader> FindUser(std::string_view user_id) const;
  std::optional<std::string> PasswordHash(std::string_view user_id) const;
  void SetPasswordHash(const std::string& user_id, const std::string& hash);

  // Appends a message row (sender, addressee or blank for everyone, text).
  void PostMessage(const Trader& from, std::string_view to, std::string_view text);

  // Logged-on sessions, shown by clock tables.
  std::atomic<int64_t>& SessionCount() { return sessions_; }

 private:
  MarketDefinition definition_;
  std::vector<uint8_t> interface_;
  std::atomic<int64_t> sessions_{0};
  std::vector<std::unique_ptr<TableFeed>> feeds_;
  std::vector<Table> tables_;
  JournalTable* messages_ = nullptr;
  std::unique_ptr<EngineTables> engine_tables_;
  std::unique_ptr<MatchingEngine> engine_;
  std::map<std::string, Trader> users_;
};

}  // namespace qx
