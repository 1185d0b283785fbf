/*
 * Keeps the main window's sessions as owned pointers in the order they were opened. Add builds a
 * session and opens its system-time table when it has an interface model. Remove hands a session
 * back to the caller without ending it. Clear destroys the sessions first to last.
 */
#include "model/grx_connect_list.h"

#include <algorithm>

namespace qx {

TGRXConnect& TGRXConnectList::Add(int32_t handle, std::unique_ptr<TVornaIface> iface, std::string title) {
  auto session = std::make_unique<TGRXConnect>(api_, host_);
  session->SessionHandle = handle;
  session->Iface = std::move(iface);
  session->SessionName = std::move(title);
  session->SysTimeTable = -1;
  // A session without an interface model has no tables to look up, so no system-time table is
  // opened.
  if (session->Iface) session->OpenSysTime();
  // The returned reference stays valid as the vector grows, because only the owning pointers move.
  return *sessions_.emplace_back(std::move(session));
}

std::unique_ptr<TGRXConnect> TGRXConnectList::Remove(const TGRXConnect& session) {
  const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                  [&session](const std::unique_ptr<TGRXConnect>& item) { return item.get() == &session; });
  if (found == sessions_.end()) return nullptr;
  std::unique_ptr<TGRXConnect> removed = std::move(*found);
  // The caller now owns the session, and dropping the returned pointer ends it.
  sessions_.erase(found);
  return removed;
}

void TGRXConnectList::Clear() {
  // Resetting each pointer first fixes the order of destruction, and with it the order of
  // disconnects, as first to last.
  for (std::unique_ptr<TGRXConnect>& session : sessions_) session.reset();
  sessions_.clear();
}

}  // namespace qx
