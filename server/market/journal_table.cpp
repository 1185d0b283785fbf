/*
 * Keeps a table's rows in insertion order and finds them by the concatenation of their key fields.
 * Stamps come from one sequence: per row creation, per row change and per field change. journal_
 * maps each row's latest stamp to its index, so WriteChanges walks only rows changed after a
 * position and can send just their changed fields. Write inserts a row or merges into one under
 * the exclusive lock, and readers share the lock. The shown code never removes a row.
 */
#include "market/journal_table.h"

#include <mutex>

namespace qx {

// Rows preloaded from the definition each get their own stamp, 1 to n, with every field stamped
// the same as the row's creation.
JournalTable::JournalTable(const TableDef& table) : table_(table) {
  for (std::size_t i = 0; i < table.outputs.size(); ++i)
    if (table.outputs[i].IsKey()) key_fields_.push_back(static_cast<uint8_t>(i));
  for (const std::string& record : table.rows) {
    Row row;
    row.record = record;
    row.created = row.changed = ++sequence_;
    row.field_changed.assign(table.outputs.size(), row.created);
    std::string key;
    for (uint8_t f : key_fields_)
      key += record.substr(static_cast<std::size_t>(table.outputs[f].offset), static_cast<std::size_t>(table.outputs[f].size));
    const auto index = static_cast<uint32_t>(rows_.size());
    // A table without key fields gets no index entry. If preloaded keys repeat, emplace keeps the
    // first row under that key.
    if (!key_fields_.empty()) by_key_.emplace(std::move(key), index);
    journal_.emplace(row.changed, index);
    rows_.push_back(std::move(row));
  }
}

void JournalTable::Write(const RowValues& values) {
  std::string key;
  for (uint8_t f : key_fields_) {
    const auto& v = values.Value(f);
    // An absent key value counts as blanks of the field's width, so such a Write matches a row
    // whose key is blank there.
    key += v ? *v : std::string(static_cast<std::size_t>(table_.outputs[f].size), ' ');
  }
  std::unique_lock lock(mutex_);
  // Without key fields every Write appends a new row.
  const auto found = key_fields_.empty() ? by_key_.end() : by_key_.find(key);
  if (found == by_key_.end()) {
    Row row;
    row.record.assign(static_cast<std::size_t>(table_.record_size), ' ');
    for (std::size_t f = 0; f < table_.outputs.size(); ++f)
      if (const auto& v = values.Value(f))
        row.record.replace(static_cast<std::size_t>(table_.outputs[f].offset), v->size(), *v);
    row.created = row.changed = ++sequence_;
    row.field_changed.assign(table_.outputs.size(), row.created);
    const auto index = static_cast<uint32_t>(rows_.size());
    if (!key_fields_.empty()) by_key_.emplace(std::move(key), index);
    journal_.emplace(row.changed, index);
    rows_.push_back(std::move(row));
    return;
  }
  Row& row = rows_[found->second];
  uint64_t stamp = 0;
  for (std::size_t f = 0; f < table_.outputs.size(); ++f) {
    const auto& v = values.Value(f);
    if (!v) continue;
    const auto offset = static_cast<std::size_t>(table_.outputs[f].offset);
    if (row.record.compare(offset, v->size(), *v) == 0) continue;
    // All fields changed by one Write share one stamp. A Write that changes nothing draws no stamp
    // and leaves the journal untouched.
    if (stamp == 0) stamp = ++sequence_;
    row.record.replace(offset, v->size(), *v);
    row.field_changed[f] = stamp;
  }
  if (stamp == 0) return;
  // The old entry is removed so that each row appears once in the journal, at its latest stamp.
  journal_.erase(row.changed);
  row.changed = stamp;
  journal_.emplace(stamp, found->second);
}

std::optional<std::string> JournalTable::Find(const std::string& key) const {
  std::shared_lock lock(mutex_);
  const auto found = by_key_.find(key);
  if (found == by_key_.end()) return std::nullopt;
  // Returns a copy of the record. The key is the concatenation of the key fields at their full
  // widths.
  return rows_[found->second].record;
}

std::vector<std::string> JournalTable::Records() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const Row& r : rows_) out.push_back(r.record);
  return out;
}

std::size_t JournalTable::RowCount() const {
  std::shared_lock lock(mutex_);
  return rows_.size();
}

uint64_t JournalTable::Position() const {
  std::shared_lock lock(mutex_);
  return sequence_;
}

uint64_t JournalTable::WriteAllLocked(const RowFilter& filter, BlockWriter& out) const {
  for (const Row& r : rows_)
    if (filter.Accepts(r.record)) out.FullRow(r.record);
  return sequence_;
}

uint64_t JournalTable::WriteAll(const RowFilter& filter, BlockWriter& out) const {
  std::shared_lock lock(mutex_);
  return WriteAllLocked(filter, out);
}

uint64_t JournalTable::WriteChanges(uint64_t since, const RowFilter& filter, BlockWriter& out) const {
  std::shared_lock lock(mutex_);
  // Nothing is newer than since, so the position stays the same and nothing is written.
  if (sequence_ <= since) return since;
  // Tables that clear on update resend every accepted row after any change.
  if (table_.ClearOnUpdate()) return WriteAllLocked(filter, out);
  std::vector<uint8_t> fields;
  for (auto it = journal_.upper_bound(since); it != journal_.end(); ++it) {
    const Row& r = rows_[it->second];
    if (!filter.Accepts(r.record)) continue;
    // A row created after since is unknown to the client, so it goes whole.
    if (r.created > since) {
      out.FullRow(r.record);
      continue;
    }
    fields.clear();
    for (std::size_t f = 0; f < table_.outputs.size(); ++f)
      if (table_.outputs[f].IsKey() || r.field_changed[f] > since) fields.push_back(static_cast<uint8_t>(f));
    if (fields.size() == table_.outputs.size())
      out.FullRow(r.record);
    else
      out.PartialRow(fields, table_, r.record);
  }
  return sequence_;
}

}  // namespace qx
