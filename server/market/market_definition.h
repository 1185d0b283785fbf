// MarketDefinition: what a market file says, after loading and checking. The interface that
// clients see (enumerated types, tables, transactions and their fields), the reference rows of
// the tables, the orders that are in the books when the server starts, and the users' password
// hashes. Texts are Windows-1251.
//
// Immutable once loaded; shared read-only by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "market/field_values.h"

namespace qx {

// Attribute bits of a field.
inline constexpr uint32_t kAttrKey = 0x01;
inline constexpr uint32_t kAttrSecCode = 0x02;
inline constexpr uint32_t kAttrRepeatGroup = 0x08;
// Bits 4-5: decimals of a fixed-point field (0x00: 2, 0x10: 1, 0x20: 3, 0x30: 4).
inline constexpr uint32_t kAttrDecimalsMask = 0x30;

// Flag bits of a table.
inline constexpr uint32_t kTableUpdatable = 0x01;
inline constexpr uint32_t kTableClearOnUpdate = 0x02;
inline constexpr uint32_t kTableOrderBook = 0x04;

// An order-book group is named by the first 16 bytes of its rows: board and security code.
inline constexpr std::size_t kBookGroupKeySize = 16;

enum class EnumKind : uint8_t { kCheck = 0, kGroup = 1, kCombo = 2 };

struct FieldDef {
  std::string name;
  std::string caption;
  std::string description;
  int32_t size = 0;
  FieldType type = FieldType::kChar;
  uint32_t attributes = 0;
  std::string enum_type;
  std::string default_value;  // input fields only
  int32_t offset = 0;         // position in a record of its list

  bool IsKey() const { return (attributes & kAttrKey) != 0; }
  bool InRepeatGroup() const { return (attributes & kAttrRepeatGroup) != 0; }
};

struct EnumConstant {
  std::string value;    // exactly the type's size
  std::string caption;
  std::string text;     // second text, may be empty
};

struct EnumDef {
  std::string name;
  std::string caption;
  std::string description;
  int32_t size = 1;
  EnumKind kind = EnumKind::kCombo;
  std::vector<EnumConstant> constants;
};

// What the server does with a table besides serving its rows.
enum class TableRole : uint8_t {
  kReference,   // rows from the market file, never changed
  kBoards,      // reference rows; board codes that orders may name
  kFirms,       // reference rows
  kUsers,       // reference rows; who may log on and their firms
  kSecTypes,    // reference rows; decimals of security types
  kSecurities,  // reference rows whose prices and day totals the engine updates
  kOrders,
  kTrades,
  kOrderBook,
  kPositions,   // net positions per account and security
  kMessages,    // messages between users
  kClock,       // the server's date and time, made when asked
};

struct TableDef {
  std::string name;
  std::string caption;
  std::string description;
  uint32_t flags = 0;
  TableRole role = TableRole::kReference;
  std::vector<FieldDef> inputs;
  std::vector<FieldDef> outputs;
  int32_t input_size = 0;
  int32_t record_size = 0;
  std::vector<std::string> rows;  // full records from the market file

  bool ClearOnUpdate() const { return (flags & kTableClearOnUpdate) != 0; }
  // Index of the output field with this name (letter case ignored), or -1.
  int FieldIndex(std::string_view field_name) const;
};

enum class TransactionAction : uint8_t { kOrder, kWithdraw, kWithdrawList, kMessage };

struct TransactionDef {
  std::string name;
  std::string caption;
  std::string description;
  TransactionAction action = TransactionAction::kOrder;
  std::vector<FieldDef> inputs;
};

struct SeedOrder {
  std::string user_id;
  std::string account;
  std::string board;
  std::string security;
  char side = 'B';
  std::string price;  // decimal text, scaled by the security's decimals
  int64_t quantity = 0;
};

struct MarketDefinition {
  std::string name;
  std::string caption;
  std::string description;
  std::vector<EnumDef> enums;
  std::vector<TableDef> tables;
  std::vector<TransactionDef> transactions;
  std::vector<SeedOrder> seed_orders;
  std::string simulator_user;     // who the simulator trades as
  std::string simulator_account;
  // User id (trimmed) -> stored password hash. Never a clear password.
  std::map<std::string, std::string> password_hashes;

  const TableDef* FindTable(std::string_view table_name) const;
  const TableDef* FindRole(TableRole role) const;
  const TransactionDef* FindTransaction(std::string_view transaction_name) const;
};

}  // namespace qx
