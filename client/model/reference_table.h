// TReferenceTable: one reference table of the server ("SECURITIES", "FIRMS"...) read
// completely: opened through the library, every row copied into a row store, closed again.
// The session object fills its caches from it, locating the columns it needs by name.
//
// Not thread-safe; it lives for one load on the thread of its session.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/row_list.h"
#include "model/vorna_message.h"
#include "platform/exception.h"

namespace qx {

// A reference table lacks what the session needs from it: a mandatory column, a valid
// DECIMALS value, a known security type. The table's loading stops; what was filed stays.
class EReferenceError : public grx::Exception {
 public:
  explicit EReferenceError(const std::string& message) : grx::Exception(message) {}
};

class TReferenceTable {
 public:
  TReferenceTable(const TVornaMessage& table, const TSecProps* securities) : rows_(table, securities) {}

  const std::string& Name() const { return rows_.Table().Name(); }
  TRowList& Rows() { return rows_; }
  std::size_t Count() const { return rows_.Count(); }

  // Index of the output field named `name` (ignoring letter case), -1 when there is none.
  int Column(std::string_view name) const;
  // As Column, but a missing column raises EReferenceError
  // "Can't find mandatory field <name> in <table> table".
  int MandatoryColumn(std::string_view name) const;
  // `name` when present, else the mandatory `fallback`.
  int ColumnOr(std::string_view name, std::string_view fallback) const;

  // The raw value of a column in the row at `row` (stored order).
  std::string_view Value(std::size_t row, int column) const { return rows_.Value(row, column); }

 private:
  TRowList rows_;
};

}  // namespace qx
