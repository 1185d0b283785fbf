// BookTable: an order-book table kept as groups, one per board and security (the first 16
// bytes of every row). A change of a book replaces its whole group, and a refresh sends every
// group changed since the session's position whole: its rows, or, when the book has become
// empty, the one row of board and security that tells the client to empty the group.
//
// Thread-safety: one shared mutex; readers share it, ReplaceGroup holds it alone.
#pragma once

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "market/table_feed.h"

namespace qx {

class BookTable final : public TableFeed {
 public:
  explicit BookTable(const TableDef& table) : table_(table) {}

  const TableDef& Definition() const { return table_; }

  // records: full records that all begin with group_key (16 bytes). Equal contents change
  // nothing.
  void ReplaceGroup(const std::string& group_key, std::vector<std::string> records);

  uint64_t Position() const override;
  uint64_t WriteAll(const RowFilter& filter, BlockWriter& out) const override;
  uint64_t WriteChanges(uint64_t since, const RowFilter& filter, BlockWriter& out) const override;

 private:
  struct Group {
    std::vector<std::string> records;
    uint64_t changed = 0;
  };

  // A group passes the filter as its key, padded to a record, would.
  bool Accepts(const RowFilter& filter, const std::string& key) const;

  const TableDef& table_;
  mutable std::shared_mutex mutex_;
  std::map<std::string, Group> groups_;
  std::map<uint64_t, std::string> journal_;
  uint64_t sequence_ = 0;
};

}  // namespace qx
