// TLinkContext: where a command was reached from when a table window's link item started it:
// the source table, its rows and the selected row. The input dialog proposes values from that
// row. A plain view; the table window's rows must outlive it. Used on the user-interface
// thread, as the rows it points into.
#pragma once

#include <cstddef>

#include "model/row_list.h"

namespace qx {

struct TLinkContext {
  const TRowList* Rows = nullptr;  // its Table() is the source table
  std::size_t Row = 0;             // display position of the selected row
};

}  // namespace qx
