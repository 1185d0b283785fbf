/*
 * Reads tables and transactions: a name and caption, a flag word for tables, the input fields and,
 * for tables, the output fields. Then every field gets its reference kind.
 */
#include "model/vorna_message.h"

#include <string>

#include "model/ref_kind.h"
#include "model/text_case.h"
#include "model/vorna_iface.h"

namespace qx {

TVornaMessage::TVornaMessage(TVornaObject* owner, bool is_table)
    : TVornaObject(owner), is_table_(is_table), input_fields_(this, true), output_fields_(this, false) {}

void TVornaMessage::ReadFrom(TVornaCursor& cursor) {
  ReadNameAndCaption(cursor);
  // Transactions have no flag word and no output list in the description, so both reads depend on
  // is_table_.
  if (is_table_) flags_ = cursor.ReadInteger();
  input_fields_.ReadFrom(cursor);
  if (is_table_) output_fields_.ReadFrom(cursor);
  // The reference kinds look at the message's output fields, so they are settled once both
  // lists are complete; an "ID" field then sees a flag column wherever it stands.
  const bool flag_output = HasFlagOutput();
  for (const TVornaFields* fields : {&input_fields_, &output_fields_})
    for (const auto& field : *fields)
      field->SetRefKind(DeriveRefKind(field->Name(), field->IsSecCode(), name_, flag_output));
}

bool TVornaMessage::IsOrderBook() const {
  return OrderBookFlag() || name_ == "ORDERBOOK" || name_ == "QUOTEBOOK";
}

bool TVornaMessage::IsPackage2Table() const {
  const TVornaIface* iface = Iface();
  // Iface is null for a message outside an interface, and such a message never counts as a
  // second-package table.
  return is_table_ && iface != nullptr && iface->InterfaceKind() == 3 && StartsWithIgnoreCase(name_, "FORM_");
}

bool TVornaMessage::HasFlagOutput() const {
  for (const auto& field : output_fields_)
    if (field->Name().find("FLAG") != std::string::npos) return true;
  return false;
}

const TVornaIface* TVornaMessage::Iface() const {
  const TVornaObject* list = Owner();
  // The owner chain runs from message to its TVornaMessages list to the interface; a list owned by
  // anything else gives null.
  return list == nullptr ? nullptr : dynamic_cast<const TVornaIface*>(list->Owner());
}

void TVornaMessages::ReadFrom(TVornaCursor& cursor) {
  ClearItems();
  const int count = cursor.ReadCount();
  for (int i = 0; i < count; ++i) {
    auto message = std::make_unique<TVornaMessage>(this, is_table_);
    message->ReadFrom(cursor);
    Add(std::move(message));
  }
}

}  // namespace qx
