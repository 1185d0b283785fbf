// TConnectList: the session table. Slots hold sessions or are empty; a new session takes the
// lowest empty slot (or is appended), and the slot index is its handle. The table never
// shrinks, so live handles never change and freed handles are reused.
//
// Thread-safety: one global lock guards the table only; it is never held across network
// input or output. A session found by Lookup is used without the lock (callers never overlap
// calls on one session).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "api/connection.h"

namespace grx {

class TConnectList {
 public:
  // The process-wide table, created when the library loads.
  static TConnectList& Instance();

  ~TConnectList();

  struct LookupResult {
    int32_t code;             // 0, -4 (absent) or -5 (broken)
    TConnection* session;     // set when code is 0 or -5
  };
  LookupResult Lookup(int32_t handle);

  // Puts a session into the lowest empty slot; gives the handle.
  int32_t Add(std::unique_ptr<TConnection> session);

  // Frees a session: writes "FreeConnect invoked." to its log, destroys it, empties the slot.
  // -4 for an absent session, else 0.
  int32_t Free(int32_t handle);

  // Frees every session, highest slot first, without a logoff.
  void FreeAll();

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<TConnection>> slots_;
};

}  // namespace grx
