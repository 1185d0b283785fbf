/*
 * Keeps each book's rows as one group under its 16-byte board-and-security key. Each real change
 * stamps the group with the next sequence number. journal_ maps every group's latest stamp to its
 * key, so a refresh walks only the groups changed after the session's position, and the returned
 * sequence becomes the session's next position.
 */
#include "market/book_table.h"

#include <mutex>

namespace qx {

void BookTable::ReplaceGroup(const std::string& group_key, std::vector<std::string> records) {
  std::unique_lock lock(mutex_);
  Group& g = groups_[group_key];
  // Identical contents keep the old stamp, so refreshes do not resend the group.
  if (g.changed != 0 && g.records == records) return;
  if (g.changed == 0 && records.empty()) return;  // a book that was never filled stays unknown
  // The previous stamp is removed so that each group has exactly one journal entry, at its latest
  // change. For a new group this erases stamp 0, which is never in the journal.
  journal_.erase(g.changed);
  g.records = std::move(records);
  g.changed = ++sequence_;
  journal_.emplace(g.changed, group_key);
}

uint64_t BookTable::Position() const {
  std::shared_lock lock(mutex_);
  return sequence_;
}

bool BookTable::Accepts(const RowFilter& filter, const std::string& key) const {
  std::string record = key;
  record.resize(static_cast<std::size_t>(table_.record_size), ' ');
  return filter.Accepts(record);
}

uint64_t BookTable::WriteAll(const RowFilter& filter, BlockWriter& out) const {
  std::shared_lock lock(mutex_);
  for (const auto& [key, g] : groups_) {
    if (!Accepts(filter, key)) continue;
    for (const std::string& r : g.records) out.FullRow(r);
  }
  return sequence_;
}

uint64_t BookTable::WriteChanges(uint64_t since, const RowFilter& filter, BlockWriter& out) const {
  std::shared_lock lock(mutex_);
  for (auto it = journal_.upper_bound(since); it != journal_.end(); ++it) {
    const std::string& key = it->second;
    if (!Accepts(filter, key)) continue;
    const Group& g = groups_.at(key);
    // An emptied book sends one empty-group row, so the client clears its copy of the group.
    if (g.records.empty()) {
      out.EmptyGroupRow(key);
      continue;
    }
    for (const std::string& r : g.records) out.FullRow(r);
  }
  return sequence_;
}

}  // namespace qx
