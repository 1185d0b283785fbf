/*
 * Builds the single clock row fresh on every request from local time and the shared session
 * counter. It keeps no history, so WriteAll and WriteChanges always send the row whenever the
 * filter passes it.
 */
#include "market/clock_table.h"

#include "market/row_values.h"

namespace qx {

// A negative field index means the table lacks that field, and put skips it.
ClockTable::ClockTable(const TableDef& table, const std::atomic<int64_t>& sessions)
    : table_(table),
      sessions_(sessions),
      date_(table.FieldIndex("DATE")),
      time_(table.FieldIndex("TIME")),
      count_(table.FieldIndex("SESSIONS")) {}

uint64_t ClockTable::WriteAll(const RowFilter& filter, BlockWriter& out) const {
  const auto now = grx::platform::LocalNow();
  std::string record(static_cast<std::size_t>(table_.record_size), ' ');
  const auto put = [&](int field, const std::string& value) {
    // Writes value.size() bytes at the field's offset. The date takes 8 characters and the time 6.
    if (field >= 0) record.replace(static_cast<std::size_t>(table_.outputs[static_cast<std::size_t>(field)].offset), value.size(), value);
  };
  put(date_, FormatDate(now));
  put(time_, FormatTime(now));
  if (count_ >= 0)
    put(count_, FormatNumber(sessions_.load(), static_cast<std::size_t>(table_.outputs[static_cast<std::size_t>(count_)].size)));
  if (filter.Accepts(record)) out.FullRow(record);
  return 0;
}

uint64_t ClockTable::WriteChanges(uint64_t since, const RowFilter& filter, BlockWriter& out) const {
  WriteAll(filter, out);
  // The returned position is always one past since, so each refresh counts as a change.
  return since + 1;
}

}  // namespace qx
