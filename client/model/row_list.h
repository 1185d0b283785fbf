// TRowList: the rows of one open table as fixed-width records laid out by the table's output
// fields, kept in key order (arrival order for tables without key fields), merged from the
// table blocks of opens and refreshes. It applies the server's rules for partial rows,
// clear-on-update tables and order-book groups, and gives each new row the decimals of its
// security.
//
// Table block: reference value (int32), row count R (int32), R rows. Row: N (byte), L (int32),
// N field numbers (bytes), L bytes of values of the listed fields in listed order; N = 0
// lists every output field. See docs/table-data.md.
//
// The store copies what it keeps; the block may go away after a call. Views returned by
// Value() stay valid until the next change of the store. Not thread-safe: the owning table
// window (or a reference loader) uses it from one thread.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/block_reader.h"
#include "model/reference_caches.h"
#include "model/regional_settings.h"
#include "model/table_index.h"
#include "model/vorna_message.h"

namespace qx {

struct TApplyResult {
  bool rows_read = false;
  // The last invalid DECIMALS value of the block, empty when all were valid.
  std::string bad_decimals;
};

class TRowList {
 public:
  // Length of an order-book group key: the leading bytes of a row's values.
  static constexpr std::size_t kGroupKeySize = 16;

  // `securities` may be null (no decimals from securities); both must outlive the store.
  TRowList(const TVornaMessage& table, const TSecProps* securities);

  // Applies a table block and leaves the reader after it. A bad field number or a row that
  // breaks the block's bounds raises EBlockFormat; rows applied before it stay.
  TApplyResult ApplyBlock(TBlockReader& reader);
  // Applies one row and leaves the reader at the next one (reference loaders read an opened
  // table row by row). Raises EBlockFormat as ApplyBlock.
  void ReadRow(TBlockReader& reader);

  std::size_t Count() const { return index_.Count(); }
  // Raw value of output field `field` of the row at display position `row`.
  std::string_view Value(std::size_t row, int field) const;
  int RowDecimals(std::size_t row) const { return decimals_[index_.RowAt(row)]; }
  // The key the row is filed under (empty for tables without key fields).
  std::string_view Key(std::size_t row) const;
  void Clear();

  // Order of rows a and b by `field` (an output field of the table): negative, zero or
  // positive. Equal values keep the lower position first; `descending` reverses the whole
  // order, ties included.
  int CompareRows(std::size_t a, std::size_t b, const TVornaField& field, bool descending,
                  const TRegionalSettings& settings) const;

  const TVornaMessage& Table() const { return table_; }
  bool IsOrderBook() const { return is_order_book_; }
  const std::string& BadDecimals() const { return bad_decimals_; }
  int SecKeyOffset() const { return sec_key_offset_; }
  int SecKeyLength() const { return sec_key_length_; }
  int DecimalsOffset() const { return decimals_offset_; }

 private:
  struct TParsedRow;

  TParsedRow ParseRow(TBlockReader& reader) const;
  void ValidateFields(const TParsedRow& row, TBlockReader& reader) const;
  void DeleteGroup(std::string_view group_key);
  void StoreRow(const TParsedRow& row);
  TRowId NewRecord();
  void FreeRecord(TRowId row);
  char* Record(TRowId row) { return records_.data() + static_cast<std::size_t>(row) * record_size_; }
  const char* Record(TRowId row) const { return records_.data() + static_cast<std::size_t>(row) * record_size_; }
  std::string GroupPrefix(TRowId row) const;
  int DecimalsOfNewRecord(TRowId row);

  const TVornaMessage& table_;
  const TSecProps* securities_;
  const TVornaFields& fields_;
  std::size_t record_size_;
  bool keyed_;
  bool is_order_book_;
  int sec_key_offset_ = -1;
  int sec_key_length_ = 0;
  int decimals_offset_ = -1;
  int decimals_size_ = 0;

  TTableIndex index_;
  std::vector<char> records_;       // record_size_ bytes per row id
  std::vector<int32_t> decimals_;   // per row id
  std::vector<TRowId> free_rows_;   // ids of deleted rows, reused first
  uint64_t arrivals_ = 0;           // order of rows in tables without key fields

  // Order books: the group of the current run of rows, and every row filed under the first
  // kGroupKeySize bytes of its record, so that a new group deletes only its own rows.
  std::array<char, kGroupKeySize> group_key_{};
  std::set<std::pair<std::string, TRowId>> group_members_;

  std::string bad_decimals_;
};

}  // namespace qx
