/*
 * Locates a loaded reference table's columns by name, and turns a missing required column into
 * EReferenceError naming both the field and the table.
 */
#include "model/reference_table.h"

#include "platform/format.h"

namespace qx {

int TReferenceTable::Column(std::string_view name) const { return rows_.Table().OutputFields().Find(name); }

int TReferenceTable::MandatoryColumn(std::string_view name) const {
  const int column = Column(name);
  if (column < 0) {
    // Copied because a string_view need not end in a zero byte, which %s needs.
    const std::string field(name);
    throw EReferenceError(grx::Format("Can't find mandatory field %s in %s table", field.c_str(), Name().c_str()));
  }
  return column;
}

int TReferenceTable::ColumnOr(std::string_view name, std::string_view fallback) const {
  const int column = Column(name);
  return column >= 0 ? column : MandatoryColumn(fallback);
}

}  // namespace qx
