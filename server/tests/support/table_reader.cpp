/*
 * Decodes the server's binary interface description and table blocks with grx::ByteReader, and
 * merges blocks into whole records the way a client would. ParseInterface builds the enum, table
 * and transaction metadata and gives each field an offset, so fields lie back to back in a record
 * of record_size bytes. ParseBlock and ParseRefresh turn block bytes into rows whose values are
 * the carried fields' bytes joined together. RowStore uses a table's MessageInfo to place each
 * row's bytes at those offsets, finding existing records by their key fields; Where and Value read
 * fields back out trimmed.
 */
#include "support/table_reader.h"

#include <algorithm>
#include <stdexcept>

namespace qx::testing {

namespace {

// Keeps only the part before the first NUL; with no NUL, find gives npos and substr keeps the
// whole text.
std::string CaptionOf(const std::string& text) { return text.substr(0, text.find('\0')); }

// A negative count reads as no fields. Offsets are running sums of sizes: sizes 10, 4 and 12 give
// offsets 0, 10 and 14 and a record_size of 26. Input fields carry one extra string, the default
// value.
std::vector<FieldInfo> ReadFields(grx::ByteReader& in, bool input, int32_t& record_size) {
  std::vector<FieldInfo> fields(static_cast<std::size_t>(std::max(in.ReadInt(), 0)));
  record_size = 0;
  for (FieldInfo& f : fields) {
    f.name = in.ReadStr();
    f.caption = CaptionOf(in.ReadStr());
    f.size = in.ReadInt();
    f.type = in.ReadInt() & 0xFF;
    f.attributes = static_cast<uint32_t>(in.ReadInt());
    f.enum_type = in.ReadStr();
    if (input) f.default_value = in.ReadStr();
    f.offset = record_size;
    record_size += f.size;
  }
  return fields;
}

}  // namespace

// Trims spaces only; an empty or all-space text gives an empty string.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Searches output fields only, in order; gives -1 when none has this name.
int MessageInfo::FieldIndex(const std::string& field) const {
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].name == field) return static_cast<int>(i);
  return -1;
}

// Throwing instead of returning nothing makes a misspelt table name fail the test with that name
// in the message.
const MessageInfo& InterfaceInfo::Table(const std::string& table) const {
  for (const MessageInfo& t : tables)
    if (t.name == table) return t;
  throw std::runtime_error("no table " + table);
}

const MessageInfo& InterfaceInfo::Transaction(const std::string& transaction) const {
  for (const MessageInfo& t : transactions)
    if (t.name == transaction) return t;
  throw std::runtime_error("no transaction " + transaction);
}

// Reads in the byte layout's fixed order: name, caption, enums, tables with input then output
// fields, then transactions with input fields only. A table's input size is dropped and its
// record_size comes from its outputs, while a transaction's record_size is the size of its inputs.
InterfaceInfo ParseInterface(std::span<const uint8_t> bytes) {
  grx::ByteReader in(bytes);
  InterfaceInfo info;
  info.name = in.ReadStr();
  info.caption = CaptionOf(in.ReadStr());
  info.enums.resize(static_cast<std::size_t>(std::max(in.ReadInt(), 0)));
  for (EnumInfo& e : info.enums) {
    e.name = in.ReadStr();
    // The enum's second string is read only to move past it.
    in.ReadStr();
    e.size = in.ReadInt();
    e.kind = in.ReadInt() & 0xFF;
    e.constants.resize(static_cast<std::size_t>(std::max(in.ReadInt(), 0)));
    for (std::string& c : e.constants) c = in.ReadStr();
  }
  info.tables.resize(static_cast<std::size_t>(std::max(in.ReadInt(), 0)));
  for (MessageInfo& t : info.tables) {
    t.name = in.ReadStr();
    t.caption = CaptionOf(in.ReadStr());
    t.flags = static_cast<uint32_t>(in.ReadInt());
    int32_t input_size = 0;
    t.inputs = ReadFields(in, true, input_size);
    t.outputs = ReadFields(in, false, t.record_size);
  }
  info.transactions.resize(static_cast<std::size_t>(std::max(in.ReadInt(), 0)));
  for (MessageInfo& t : info.transactions) {
    t.name = in.ReadStr();
    t.caption = CaptionOf(in.ReadStr());
    t.inputs = ReadFields(in, true, t.record_size);
  }
  // Leftover bytes mean the layout was misread, so they are an error rather than ignored.
  if (in.Left() != 0) throw std::runtime_error("bytes after the interface description");
  return info;
}

// Each row is a one-byte field count n, a value length read with ReadInt, n one-byte field
// indexes, then that many value bytes.
TableBlock ParseBlock(grx::ByteReader& in) {
  TableBlock block;
  block.ref = in.ReadInt();
  const int32_t rows = in.ReadInt();
  for (int32_t r = 0; r < rows; ++r) {
    BlockRow row;
    const uint8_t n = in.ReadByte();
    const int32_t length = in.ReadInt();
    const auto fields = in.ReadBytes(n);
    row.fields.assign(fields.begin(), fields.end());
    const auto values = in.ReadBytes(static_cast<std::size_t>(length));
    row.values.assign(values.begin(), values.end());
    block.rows.push_back(std::move(row));
  }
  return block;
}

std::vector<TableBlock> ParseRefresh(std::span<const uint8_t> bytes) {
  grx::ByteReader in(bytes);
  // Blocks are parsed back to back from the same reader, one for each counted table.
  std::vector<TableBlock> blocks(static_cast<std::size_t>(in.ReadInt()));
  for (TableBlock& b : blocks) b = ParseBlock(in);
  if (in.Left() != 0) throw std::runtime_error("bytes after the refresh blocks");
  return blocks;
}

// With a field list, a value starts at the summed sizes of the fields listed before it: with
// fields 0 (size 10) and 2 (size 4), field 2 starts at 10. A full row uses the field's own offset.
// Gives nullopt for an unknown field or one the row does not carry.
std::optional<std::string> RowValue(const MessageInfo& table, const BlockRow& row, const std::string& field) {
  const int index = table.FieldIndex(field);
  if (index < 0) return std::nullopt;
  if (row.fields.empty()) {
    const FieldInfo& f = table.outputs[static_cast<std::size_t>(index)];
    return row.values.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size));
  }
  std::size_t at = 0;
  for (uint8_t n : row.fields) {
    const FieldInfo& f = table.outputs.at(n);
    if (n == index) return row.values.substr(at, static_cast<std::size_t>(f.size));
    at += static_cast<std::size_t>(f.size);
  }
  return std::nullopt;
}

void RowStore::Apply(const TableBlock& block) {
  if (block.rows.empty()) return;
  // An empty block changes nothing, even for a table that clears on update. Flag 0x02 makes the
  // block replace the whole store; flag 0x04 marks an order book, which is cleared group by group
  // below instead.
  const bool order_book = (table_.flags & 0x04) != 0;
  if ((table_.flags & 0x02) && !order_book) {
    records_.clear();
    keys_.clear();
  }
  std::string group;
  for (const BlockRow& row : block.rows) {
    std::vector<uint8_t> fields = row.fields;
    if (fields.empty())
      for (std::size_t i = 0; i < table_.outputs.size(); ++i) fields.push_back(static_cast<uint8_t>(i));
    // The first 16 bytes of an order-book row name its group. The first row of each new group
    // deletes every stored record that starts with those bytes, so the block replaces the group; a
    // row of exactly 16 bytes only clears it. Later rows of the same group are added without
    // clearing again.
    if (order_book) {
      const std::string key = row.values.substr(0, std::min<std::size_t>(16, row.values.size()));
      if (key != group) {
        // Walking backward keeps the remaining indexes valid while erasing, and keys_ loses the
        // same index so it stays parallel to records_.
        for (std::size_t i = records_.size(); i-- > 0;)
          if (records_[i].compare(0, key.size(), key) == 0) {
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
            keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
          }
        group = key;
        if (row.values.size() == 16) continue;
      }
    }
    // The key joins, in the row's order, the values of the carried fields that have attribute bit
    // 1.
    std::string key;
    std::size_t at = 0;
    for (uint8_t n : fields) {
      const FieldInfo& f = table_.outputs.at(n);
      if (f.attributes & 1) key += row.values.substr(at, static_cast<std::size_t>(f.size));
      at += static_cast<std::size_t>(f.size);
    }
    // When no field has the key bit, index stays at the end and every row becomes a new record; a
    // keyed row whose key is not found also lands at the end.
    std::size_t index = records_.size();
    bool keyed = false;
    for (const FieldInfo& f : table_.outputs) keyed = keyed || (f.attributes & 1);
    if (keyed) {
      const auto found = std::find(keys_.begin(), keys_.end(), key);
      index = static_cast<std::size_t>(found - keys_.begin());
    }
    if (index == records_.size()) {
      // A new record starts as record_size spaces, so fields a partial row does not carry read
      // back through Trim as empty strings.
      records_.emplace_back(static_cast<std::size_t>(table_.record_size), ' ');
      keys_.push_back(key);
    }
    at = 0;
    // Copies each carried field from its place in the row to its offset in the record; fields the
    // row does not carry keep their earlier bytes.
    for (uint8_t n : fields) {
      const FieldInfo& f = table_.outputs.at(n);
      records_[index].replace(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size), row.values, at,
                              static_cast<std::size_t>(f.size));
      at += static_cast<std::size_t>(f.size);
    }
  }
}

std::string RowStore::Value(const std::string& record, const std::string& field) const {
  // The field must exist: FieldIndex's -1 becomes a huge size_t and at throws std::out_of_range.
  const FieldInfo& f = table_.outputs.at(static_cast<std::size_t>(table_.FieldIndex(field)));
  return Trim(record.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size)));
}

std::vector<std::string> RowStore::Where(const std::string& field, const std::string& value) const {
  std::vector<std::string> out;
  for (const std::string& r : records_)
    if (Value(r, field) == Trim(value)) out.push_back(r);
  return out;
}

}  // namespace qx::testing
