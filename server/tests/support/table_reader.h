// What a client makes of the server's bytes, for tests: the interface description, table
// blocks, and a row store that merges blocks the way clients do (rows by key, partial rows,
// clear-on-update tables, order-book groups).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/byte_reader.h"

namespace qx::testing {

struct FieldInfo {
  std::string name;
  std::string caption;
  int32_t size = 0;
  int32_t type = 0;
  uint32_t attributes = 0;
  std::string enum_type;
  std::string default_value;
  int32_t offset = 0;
};

struct MessageInfo {
  std::string name;
  std::string caption;
  uint32_t flags = 0;
  std::vector<FieldInfo> inputs, outputs;
  int32_t record_size = 0;
  int FieldIndex(const std::string& field) const;
};

struct EnumInfo {
  std::string name;
  int32_t size = 0;
  int32_t kind = 0;
  std::vector<std::string> constants;
};

struct InterfaceInfo {
  std::string name;
  std::string caption;
  std::vector<EnumInfo> enums;
  std::vector<MessageInfo> tables;
  std::vector<MessageInfo> transactions;
  const MessageInfo& Table(const std::string& table) const;
  const MessageInfo& Transaction(const std::string& transaction) const;
};

// bytes: the description after the result block's count. Throws on anything malformed.
InterfaceInfo ParseInterface(std::span<const uint8_t> bytes);

struct BlockRow {
  std::vector<uint8_t> fields;  // empty: all fields
  std::string values;
};

struct TableBlock {
  int32_t ref = 0;
  std::vector<BlockRow> rows;
};

TableBlock ParseBlock(grx::ByteReader& in);
// A refresh result (after its count): table count and blocks.
std::vector<TableBlock> ParseRefresh(std::span<const uint8_t> bytes);

// A row's value of a field, when the row carries it.
std::optional<std::string> RowValue(const MessageInfo& table, const BlockRow& row, const std::string& field);

class RowStore {
 public:
  explicit RowStore(const MessageInfo& table) : table_(table) {}
  void Apply(const TableBlock& block);
  std::size_t Count() const { return records_.size(); }
  // Records whose field has this value (blanks trimmed on both sides of the comparison).
  std::vector<std::string> Where(const std::string& field, const std::string& value) const;
  std::string Value(const std::string& record, const std::string& field) const;  // trimmed
  const std::vector<std::string>& Records() const { return records_; }

 private:
  const MessageInfo& table_;
  std::vector<std::string> records_;
  std::vector<std::string> keys_;
};

std::string Trim(const std::string& text);

}  // namespace qx::testing
