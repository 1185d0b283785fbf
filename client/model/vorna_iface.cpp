/*
 * Reads an interface description in its fixed order: enumerated types, then tables, then
 * transactions. It then classifies the interface once, from its table names.
 */
#include "model/vorna_iface.h"

#include "model/text_case.h"
#include "platform/win1251.h"

namespace qx {

TVornaIface::TVornaIface() : enum_types_(this), tables_(this, true), transactions_(this, false) {}

void TVornaIface::ReadFrom(TVornaCursor& cursor) {
  has_descriptions_ = false;
  ReadNameAndCaption(cursor);
  enum_types_.ReadFrom(cursor);
  // Set before the tables are read, because their fields resolve enumerated type names through the
  // cursor.
  cursor.SetEnumTypes(&enum_types_);
  tables_.ReadFrom(cursor);
  transactions_.ReadFrom(cursor);
  has_descriptions_ = cursor.SawDescription();
  interface_kind_ = ComputeInterfaceKind();
}

int TVornaIface::ComputeInterfaceKind() const {
  // Find ignores letter case, so "fosectypes" counts too.
  if (tables_.Find("FOSECTYPES") < 0) return 1;
  for (const auto& table : tables_)
    if (StartsWithIgnoreCase(table->Name(), "FORM_")) return 3;
  return 2;
}

std::unique_ptr<TVornaIface> ReadInterface(std::string_view description) {
  TBlockReader reader(description, "Описание интерфейса"_w1251);
  TVornaCursor cursor(reader);
  // If reading throws, the unique_ptr frees the partly read object, so nothing partial escapes.
  auto iface = std::make_unique<TVornaIface>();
  iface->ReadFrom(cursor);
  return iface;
}

}  // namespace qx
