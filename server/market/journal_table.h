// JournalTable: the rows of an ordinary table with a change journal. Every write that changes a
// row gives it the table's next sequence number and records per field which number last
// changed it, so a refresh since position P sends new rows whole and changed rows as their
// key fields plus the fields changed after P. Clear-on-update tables send all rows whenever
// anything changed. Rows are never deleted.
//
// Thread-safety: one shared mutex per table; readers share it, a write holds it alone for the
// time of one row.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "market/row_values.h"
#include "market/table_feed.h"

namespace qx {

class JournalTable final : public TableFeed {
 public:
  // Starts with the table's reference rows.
  explicit JournalTable(const TableDef& table);

  const TableDef& Definition() const { return table_; }

  // A new row when no row has the key values given (always in a table without key fields; the
  // fields not given are blank), else the given fields of that row. Values equal to the
  // stored ones change nothing.
  void Write(const RowValues& values);

  // The record whose key fields, concatenated in field order, are key.
  std::optional<std::string> Find(const std::string& key) const;
  // Every record, in the order the rows were created.
  std::vector<std::string> Records() const;
  std::size_t RowCount() const;

  uint64_t Position() const override;
  uint64_t WriteAll(const RowFilter& filter, BlockWriter& out) const override;
  uint64_t WriteChanges(uint64_t since, const RowFilter& filter, BlockWriter& out) const override;

 private:
  struct Row {
    std::string record;
    uint64_t created = 0;
    uint64_t changed = 0;
    std::vector<uint64_t> field_changed;
  };

  uint64_t WriteAllLocked(const RowFilter& filter, BlockWriter& out) const;

  const TableDef& table_;
  std::vector<uint8_t> key_fields_;
  mutable std::shared_mutex mutex_;
  std::vector<Row> rows_;
  std::unordered_map<std::string, uint32_t> by_key_;
  std::map<uint64_t, uint32_t> journal_;  // sequence number of a row's last change -> row
  uint64_t sequence_ = 0;
};

}  // namespace qx
