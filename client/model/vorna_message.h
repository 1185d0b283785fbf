// TVornaMessage: a table or a transaction of the interface, with its input and output field
// lists and, for tables, the refresh flags. TVornaMessages: the interface's tables or its
// transactions.
// Immutable once read; safe for concurrent readers.
#pragma once

#include <cstdint>

#include "model/vorna_field.h"
#include "model/vorna_object.h"

namespace qx {

class TVornaIface;

// Bits of a table's flag word.
inline constexpr int32_t kTableUpdatable = 0x01;
inline constexpr int32_t kTableClearOnUpdate = 0x02;
inline constexpr int32_t kTableOrderBook = 0x04;

class TVornaMessage : public TVornaObject {
 public:
  TVornaMessage(TVornaObject* owner, bool is_table);

  void ReadFrom(TVornaCursor& cursor) override;
  std::string_view ClassName() const override { return "TVornaMessage"; }

  const TVornaFields& InputFields() const { return input_fields_; }
  // Always empty for a transaction.
  const TVornaFields& OutputFields() const { return output_fields_; }
  bool IsTable() const { return is_table_; }
  int32_t Flags() const { return flags_; }
  bool Updatable() const { return (flags_ & kTableUpdatable) != 0; }
  bool ClearOnUpdate() const { return (flags_ & kTableClearOnUpdate) != 0; }
  bool OrderBookFlag() const { return (flags_ & kTableOrderBook) != 0; }

  // The flag, or one of the names "ORDERBOOK" and "QUOTEBOOK" (letter case counts), which
  // servers used before the flag existed.
  bool IsOrderBook() const;
  // A table refreshed in the second package: interface kind 3 and a name that starts with
  // "FORM_" ignoring case.
  bool IsPackage2Table() const;
  // Some output field's name contains "FLAG" (letter case counts).
  bool HasFlagOutput() const;

  // The interface this message belongs to, or none for a free-standing message.
  const TVornaIface* Iface() const;

 private:
  bool is_table_;
  int32_t flags_ = 0;
  TVornaFields input_fields_;
  TVornaFields output_fields_;
};

class TVornaMessages : public TVornaList<TVornaMessage> {
 public:
  TVornaMessages(TVornaObject* owner, bool is_table) : TVornaList(owner), is_table_(is_table) {}

  void ReadFrom(TVornaCursor& cursor) override;
  std::string_view ClassName() const override { return "TVornaMessages"; }

  bool IsTable() const { return is_table_; }

 private:
  bool is_table_;
};

}  // namespace qx
