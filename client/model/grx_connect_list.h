// TGRXConnectList: the main window's sessions in the order they were opened. The list owns
// them: clearing it or destroying it ends every session left, in list order (each closes its
// system-time table and disconnects).
//
// Not thread-safe; used from the user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/grx_connect.h"

namespace qx {

class TGRXConnectList {
 public:
  TGRXConnectList(GRXApi& api, TSessionHost& host) : api_(api), host_(host) {}
  ~TGRXConnectList() { Clear(); }
  TGRXConnectList(const TGRXConnectList&) = delete;
  TGRXConnectList& operator=(const TGRXConnectList&) = delete;

  // A new session for `handle`, titled `title`, with its interface model (none for a session
  // that is connected but not logged on); with a model its system-time table is opened.
  TGRXConnect& Add(int32_t handle, std::unique_ptr<TVornaIface> iface, std::string title);

  int Count() const { return static_cast<int>(sessions_.size()); }
  TGRXConnect& Items(int index) const { return *sessions_.at(static_cast<std::size_t>(index)); }
  // Takes a session out of the list without ending it; nullptr when it is not in the list.
  std::unique_ptr<TGRXConnect> Remove(const TGRXConnect& session);
  // Ends every session, first to last.
  void Clear();

 private:
  GRXApi& api_;
  TSessionHost& host_;
  std::vector<std::unique_ptr<TGRXConnect>> sessions_;
};

}  // namespace qx
