// ClockTable: the server's date and time as a one-row table, made when it is asked for. Every
// refresh brings the row anew, which is what keeps idle client sessions alive. Besides DATE
// and TIME the row may show SESSIONS, the number of logged-on sessions.
//
// Thread-safety: stateless apart from the session counter it reads; any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "market/table_feed.h"

namespace qx {

class ClockTable final : public TableFeed {
 public:
  ClockTable(const TableDef& table, const std::atomic<int64_t>& sessions);

  uint64_t Position() const override { return 0; }
  uint64_t WriteAll(const RowFilter& filter, BlockWriter& out) const override;
  uint64_t WriteChanges(uint64_t since, const RowFilter& filter, BlockWriter& out) const override;

 private:
  const TableDef& table_;
  const std::atomic<int64_t>& sessions_;
  int date_, time_, count_;
};

}  // namespace qx
