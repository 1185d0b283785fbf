/*
 * Name lookups scan in definition order and return the first match, comparing names with SameName.
 * FindRole likewise returns the first table with a role, which is the only one for every role the
 * loader keeps unique.
 */
#include "market/market_definition.h"

namespace qx {

int TableDef::FieldIndex(std::string_view field_name) const {
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (SameName(outputs[i].name, field_name)) return static_cast<int>(i);
  return -1;
}

const TableDef* MarketDefinition::FindTable(std::string_view table_name) const {
  for (const TableDef& t : tables)
    if (SameName(t.name, table_name)) return &t;
  return nullptr;
}

const TableDef* MarketDefinition::FindRole(TableRole role) const {
  for (const TableDef& t : tables)
    if (t.role == role) return &t;
  return nullptr;
}

const TransactionDef* MarketDefinition::FindTransaction(std::string_view transaction_name) const {
  for (const TransactionDef& t : transactions)
    if (SameName(t.name, transaction_name)) return &t;
  return nullptr;
}

}  // namespace qx
