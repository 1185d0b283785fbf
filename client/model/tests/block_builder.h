// Test helper: writes interface descriptions and table blocks in their binary formats, so
// fixtures read as what they mean rather than as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/field_types.h"

namespace qx::test {

// Little-endian writer of the format's primitive items.
class TBytes {
 public:
  TBytes& Int(int32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
    return *this;
  }
  TBytes& Byte(uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
  }
  TBytes& Raw(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
  }
  TBytes& Text(std::string_view text) { return Int(static_cast<int32_t>(text.size())).Raw(text); }
  const std::string& Str() const { return bytes_; }

 private:
  std::string bytes_;
};

struct FieldDef {
  std::string name;
  int size = 1;
  TQXFieldType type = ftChar;
  int32_t attrs = 0;
  std::string caption = {};  // a NUL in it starts the description
  std::string enum_name = {};
  std::string default_value = {};
};

struct EnumDef {
  std::string name;
  int size = 1;
  TQXEnumKind kind = ekCombo;
  std::vector<std::string> constants = {};
  std::string caption = {};
};

struct MessageDef {
  std::string name;
  std::vector<FieldDef> inputs = {};
  std::vector<FieldDef> outputs = {};  // tables only
  int32_t flags = 0;                    // tables only
  std::string caption = {};
};

struct IfaceDef {
  std::string name = "IFACE";
  std::string caption = "Interface";
  std::vector<EnumDef> enums = {};
  std::vector<MessageDef> tables = {};
  std::vector<MessageDef> transactions = {};
};

inline void WriteFields(TBytes& out, const std::vector<FieldDef>& fields, bool input) {
  out.Int(static_cast<int32_t>(fields.size()));
  for (const FieldDef& f : fields) {
    out.Text(f.name).Text(f.caption).Int(f.size).Int(f.type).Int(f.attrs).Text(f.enum_name);
    if (input) out.Text(f.default_value);
  }
}

inline std::string Description(const IfaceDef& def) {
  TBytes out;
  out.Text(def.name).Text(def.caption);
  out.Int(static_cast<int32_t>(def.enums.size()));
  for (const EnumDef& e : def.enums) {
    out.Text(e.name).Text(e.caption).Int(e.size).Int(e.kind).Int(static_cast<int32_t>(e.constants.size()));
    for (const std::string& c : e.constants) out.Text(c);
  }
  out.Int(static_cast<int32_t>(def.tables.size()));
  for (const MessageDef& t : def.tables) {
    out.Text(t.name).Text(t.caption).Int(t.flags);
    WriteFields(out, t.inputs, true);
    WriteFields(out, t.outputs, false);
  }
  out.Int(static_cast<int32_t>(def.transactions.size()));
  for (const MessageDef& t : def.transactions) {
    out.Text(t.name).Text(t.caption);
    WriteFields(out, t.inputs, true);
  }
  return out.Str();
}

// A table block: reference value, row count, rows.
class TableBlock {
 public:
  explicit TableBlock(int32_t reference = 7) : reference_(reference) {}

  // Every output field, in order (N = 0).
  TableBlock& Row(std::string_view values) { return RawRow({}, static_cast<int32_t>(values.size()), values); }
  // The listed fields only.
  TableBlock& Row(const std::vector<uint8_t>& fields, std::string_view values) {
    return RawRow(fields, static_cast<int32_t>(values.size()), values);
  }
  // A row whose length field may disagree with its values.
  TableBlock& RawRow(const std::vector<uint8_t>& fields, int32_t length, std::string_view values) {
    rows_.Byte(static_cast<uint8_t>(fields.size())).Int(length);
    for (const uint8_t f : fields) rows_.Byte(f);
    rows_.Raw(values);
    ++count_;
    return *this;
  }
  // A row given as raw bytes, e.g. one cut short.
  TableBlock& RawBytes(std::string_view bytes) {
    rows_.Raw(bytes);
    ++count_;
    return *this;
  }
  // Claims a row count other than the rows written.
  TableBlock& ClaimRows(int32_t count) {
    claimed_ = count;
    return *this;
  }

  std::string Bytes() const {
    TBytes out;
    out.Int(reference_).Int(claimed_.value_or(count_)).Raw(rows_.Str());
    return out.Str();
  }

 private:
  int32_t reference_;
  int32_t count_ = 0;
  std::optional<int32_t> claimed_;
  TBytes rows_;
};

}  // namespace qx::test
