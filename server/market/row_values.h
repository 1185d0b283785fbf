// RowValues: the field values of one row write, each already in its fixed-width form. Fields
// that a table does not have are named by index -1 and ignored, so the engine can write every
// table layout that has the fields its role needs.
//
// A value object of one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/market_definition.h"

namespace qx {

class RowValues {
 public:
  explicit RowValues(const TableDef& table) : table_(&table), values_(table.outputs.size()) {}

  RowValues& Text(int field, std::string_view text);
  RowValues& Number(int field, int64_t value);
  RowValues& Char(int field, char c) { return Text(field, std::string_view(&c, 1)); }

  const TableDef& Table() const { return *table_; }
  const std::optional<std::string>& Value(std::size_t field) const { return values_[field]; }

 private:
  const TableDef* table_;
  std::vector<std::optional<std::string>> values_;
};

}  // namespace qx
