// TCookieList: the table cookies of an access-point session. The index of a record is the
// table handle given to the caller. Records are never removed before Clear: closing a table
// empties its name, and the next opened table reuses the lowest free slot.
// Not thread-safe (one call on a session at a time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grx {

struct TCookieRec {
  int32_t Tag = 0;
  std::string TableName;  // empty marks a free slot
  std::string Params;     // the cookie text
};

class TCookieList {
 public:
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  // Precondition: 0 <= index < Count().
  const TCookieRec& Get(int32_t index) const { return records_[static_cast<std::size_t>(index)]; }
  // True when index names a record whose table is open.
  bool IsOpen(int32_t index) const;

  // Uses the first free record, else appends; gives the index used.
  int32_t Add(const std::string& table_name, const std::string& params, int32_t tag);
  // Always appends; gives the new index.
  int32_t Append(const std::string& table_name, const std::string& params, int32_t tag);
  // Ignored when index is outside the list.
  void SetParams(int32_t index, const std::string& params);
  // -14 when index is outside the list or its table is closed; else frees it and gives 0.
  int32_t Remove(int32_t index);
  void Clear() { records_.clear(); }

 private:
  std::vector<TCookieRec> records_;
};

}  // namespace grx
