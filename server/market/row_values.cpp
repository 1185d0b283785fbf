/*
 * Fills a RowValues slot in the field's fixed width: text is padded and numbers are formatted to
 * the declared size; a negative field index changes nothing.
 */
#include "market/row_values.h"

namespace qx {

RowValues& RowValues::Text(int field, std::string_view text) {
  if (field >= 0) values_[static_cast<std::size_t>(field)] = PadRight(text, static_cast<std::size_t>(table_->outputs[static_cast<std::size_t>(field)].size));
  return *this;
}

RowValues& RowValues::Number(int field, int64_t value) {
  if (field >= 0)
    values_[static_cast<std::size_t>(field)] =
        FormatNumber(value, static_cast<std::size_t>(table_->outputs[static_cast<std::size_t>(field)].size));
  return *this;
}

}  // namespace qx
