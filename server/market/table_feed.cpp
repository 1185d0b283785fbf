/*
 * BlockWriter lays one block into the stream: the reference, a zero row count, then the rows.
 * Finish then patches in the real count or rewinds the whole block away, so it must come after the
 * last row. RowFilter turns a table's input parameters and the viewer into byte-range checks on
 * fixed-width records.
 */
#include "market/table_feed.h"

namespace qx {

BlockWriter::BlockWriter(grx::TOutStream& out, int32_t ref) : out_(out), start_(out.Position()) {
  out_.WriteInt(ref);
  // Placeholder count; Finish writes the real one four bytes past start_.
  out_.WriteInt(0);
}

void BlockWriter::FullRow(std::string_view record) {
  out_.WriteByte(0);
  out_.WriteInt(static_cast<int32_t>(record.size()));
  out_.WriteBytes(record.data(), record.size());
  ++rows_;
}

void BlockWriter::PartialRow(std::span<const uint8_t> fields, const TableDef& table, std::string_view record) {
  int32_t length = 0;
  // The length is the sum of the listed field sizes; for example, sizes 4 and 12 give 16.
  for (uint8_t f : fields) length += table.outputs[f].size;
  out_.WriteByte(static_cast<uint8_t>(fields.size()));
  out_.WriteInt(length);
  out_.WriteBytes(fields.data(), fields.size());
  for (uint8_t f : fields) {
    const FieldDef& def = table.outputs[f];
    out_.WriteBytes(record.data() + def.offset, static_cast<std::size_t>(def.size));
  }
  ++rows_;
}

void BlockWriter::EmptyGroupRow(std::string_view group_key) {
  // Fields 0 and 1 take their values from the key, so it must hold both fixed-width values in
  // order.
  const uint8_t fields[2] = {0, 1};
  out_.WriteByte(2);
  out_.WriteInt(static_cast<int32_t>(group_key.size()));
  out_.WriteBytes(fields, 2);
  out_.WriteBytes(group_key.data(), group_key.size());
  ++rows_;
}

bool BlockWriter::Finish(bool drop_if_empty) {
  if (rows_ == 0 && drop_if_empty) {
    // Rewinding drops the reference and count already written; later writes overwrite them.
    out_.SetPosition(start_);
    return false;
  }
  const std::size_t end = out_.Position();
  out_.SetPosition(start_ + 4);
  out_.WriteInt(rows_);
  out_.SetPosition(end);
  return true;
}

RowFilter::RowFilter(const TableDef& table, std::string_view params, std::string_view viewer) {
  for (const FieldDef& in : table.inputs) {
    // The first input that starts past the end of params stops the scan, so later inputs go
    // unused.
    if (static_cast<std::size_t>(in.offset) >= params.size()) break;
    const std::string_view value = TrimBlanks(params.substr(static_cast<std::size_t>(in.offset), static_cast<std::size_t>(in.size)));
    if (value.empty()) continue;
    const int out = table.FieldIndex(in.name);
    if (out < 0) continue;
    const FieldDef& f = table.outputs[static_cast<std::size_t>(out)];
    // Padded to the output width so it compares byte for byte with the record.
    equal_.push_back(Match{static_cast<std::size_t>(f.offset), PadRight(value, static_cast<std::size_t>(f.size))});
  }
  if (table.role == TableRole::kMessages) {
    const int to = table.FieldIndex("USERIDTO");
    const int from = table.FieldIndex("FROMUSER");
    if (to >= 0 && from >= 0) {
      audience_ = true;
      to_offset_ = static_cast<std::size_t>(table.outputs[static_cast<std::size_t>(to)].offset);
      to_size_ = static_cast<std::size_t>(table.outputs[static_cast<std::size_t>(to)].size);
      from_offset_ = static_cast<std::size_t>(table.outputs[static_cast<std::size_t>(from)].offset);
      from_size_ = static_cast<std::size_t>(table.outputs[static_cast<std::size_t>(from)].size);
      viewer_ = std::string(TrimBlanks(viewer));
    }
  }
}

bool RowFilter::Accepts(std::string_view record) const {
  for (const Match& m : equal_)
    if (record.substr(m.offset, m.value.size()) != m.value) return false;
  if (audience_) {
    const std::string_view to = TrimBlanks(record.substr(to_offset_, to_size_));
    // A blank addressee means everyone; otherwise a blank viewer sees nothing and a named viewer
    // sees only messages to or from them.
    if (to.empty()) return true;
    if (viewer_.empty()) return false;
    return to == viewer_ || TrimBlanks(record.substr(from_offset_, from_size_)) == viewer_;
  }
  return true;
}

}  // namespace qx
