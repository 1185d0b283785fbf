/*
 * Keeps the table cookies of a session in a vector whose index is the table handle; a closed table
 * leaves its slot in place with an empty name, so handles held by callers keep pointing at the
 * same record.
 */
#include "api/cookie_list.h"

#include "api/error_codes.h"

namespace grx {

bool TCookieList::IsOpen(int32_t index) const {
  return index >= 0 && index < Count() && !records_[static_cast<std::size_t>(index)].TableName.empty();
}

// Scans from index 0, so the lowest free slot is reused first: with slots 0 and 2 closed, the next
// table gets handle 0, then 2, then a new slot 3.
int32_t TCookieList::Add(const std::string& table_name, const std::string& params, int32_t tag) {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].TableName.empty()) {
      records_[i] = TCookieRec{tag, table_name, params};
      return static_cast<int32_t>(i);
    }
  }
  return Append(table_name, params, tag);
}

int32_t TCookieList::Append(const std::string& table_name, const std::string& params, int32_t tag) {
  records_.push_back(TCookieRec{tag, table_name, params});
  return Count() - 1;
}

void TCookieList::SetParams(int32_t index, const std::string& params) {
  if (index >= 0 && index < Count()) records_[static_cast<std::size_t>(index)].Params = params;
}

// A second close of the same handle finds the name already empty and reports a bad table handle
// instead of succeeding again.
int32_t TCookieList::Remove(int32_t index) {
  if (!IsOpen(index)) return kBadTableHandle;
  records_[static_cast<std::size_t>(index)].TableName.clear();
  return kOk;
}

}  // namespace grx
