// TableFeed: the rows of one table as refreshes see them. Every change advances the table's
// position; a session remembers the position it has seen and asks for what changed since.
// BlockWriter writes the rows of one table block; RowFilter decides which rows a session sees.
//
// Thread-safety: feeds are safe for any number of readers and writers at once (each guards its
// rows); BlockWriter and RowFilter belong to one request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/out_stream.h"
#include "market/market_definition.h"

namespace qx {

// Writes one table block: reference value, row count, rows. A row is its field count N, its
// value length L, N field numbers and the values; N = 0 stands for all fields in order.
class BlockWriter {
 public:
  BlockWriter(grx::TOutStream& out, int32_t ref);

  void FullRow(std::string_view record);
  // The listed fields of a record, their values taken from their places in it.
  void PartialRow(std::span<const uint8_t> fields, const TableDef& table, std::string_view record);
  // The row that tells a client an order-book group is empty: board and security only.
  void EmptyGroupRow(std::string_view group_key);

  int32_t Rows() const { return rows_; }
  // Patches the row count into the block. A block without rows is taken back out of the stream
  // when drop_if_empty is set; gives whether the block stays.
  bool Finish(bool drop_if_empty);

 private:
  grx::TOutStream& out_;
  std::size_t start_;
  int32_t rows_ = 0;
};

// Which rows of a table a session sees: rows whose fields equal the non-blank values of the
// table's input parameters (matched by field name), and for messages, those addressed to
// everyone, to the viewer or sent by the viewer.
class RowFilter {
 public:
  RowFilter() = default;
  RowFilter(const TableDef& table, std::string_view params, std::string_view viewer);

  bool Accepts(std::string_view record) const;

 private:
  struct Match {
    std::size_t offset;
    std::string value;
  };
  std::vector<Match> equal_;
  bool audience_ = false;
  std::size_t to_offset_ = 0, to_size_ = 0, from_offset_ = 0, from_size_ = 0;
  std::string viewer_;
};

class TableFeed {
 public:
  virtual ~TableFeed() = default;
  // The position that changes after now are counted from.
  virtual uint64_t Position() const = 0;
  // Every row that passes the filter; gives the position of what was written.
  virtual uint64_t WriteAll(const RowFilter& filter, BlockWriter& out) const = 0;
  // What changed after `since`; gives the new position.
  virtual uint64_t WriteChanges(uint64_t since, const RowFilter& filter, BlockWriter& out) const = 0;
};

}  // namespace qx
