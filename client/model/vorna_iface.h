// TVornaIface: the interface model of a session, read from the interface description that
// the server returns after logon: its enumerated types, tables and transactions.
// Immutable once read; safe for concurrent readers.
#pragma once

#include <memory>
#include <string_view>

#include "model/vorna_enum_type.h"
#include "model/vorna_message.h"
#include "model/vorna_object.h"

namespace qx {

class TVornaIface : public TVornaObject {
 public:
  TVornaIface();

  // Reads the whole description. On an error (EBlockFormat, EInterfaceError) the object is
  // left partly filled and must be discarded; ReadInterface does that for its callers.
  void ReadFrom(TVornaCursor& cursor) override;
  std::string_view ClassName() const override { return "TVornaIface"; }

  const TVornaEnumTypes& EnumTypes() const { return enum_types_; }
  const TVornaMessages& Tables() const { return tables_; }
  const TVornaMessages& Transactions() const { return transactions_; }
  // Some caption text of the description carried a description after a NUL.
  bool HasDescriptions() const { return has_descriptions_; }
  // 1: plain; 2: securities may take decimals from "FOSECTYPES"; 3: as 2, and tables named
  // "FORM_..." are refreshed in a second package.
  int InterfaceKind() const { return interface_kind_; }

 private:
  int ComputeInterfaceKind() const;

  TVornaEnumTypes enum_types_;
  TVornaMessages tables_;
  TVornaMessages transactions_;
  bool has_descriptions_ = false;
  // Decided once the tables are known (the model does not change afterwards).
  int interface_kind_ = 1;
};

// Reads an interface description: the bytes of the result block after its 4-byte count.
// A description that claims more bytes than `description` holds raises EBlockFormat; an
// undefined enumerated type raises EInterfaceError. Nothing partly read is returned.
std::unique_ptr<TVornaIface> ReadInterface(std::string_view description);

}  // namespace qx
