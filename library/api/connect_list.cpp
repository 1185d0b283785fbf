#include "api/connect_list.h"

#include "api/error_codes.h"

namespace grx {

TConnectList& TConnectList::Instance() {
  // Never destroyed by static destruction: the unload hook frees the sessions explicitly, and
  // a caller thread may still be in a call while the process exits.
  static auto* list = new TConnectList();
  return *list;
}

TConnectList::~TConnectList() { FreeAll(); }

TConnectList::LookupResult TConnectList::Lookup(int32_t handle) {
  std::lock_guard<std::mutex> guard(lock_);
  if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size() || !slots_[static_cast<std::size_t>(handle)])
    return {kBadHandle, nullptr};
  TConnection* session = slots_[static_cast<std::size_t>(handle)].get();
  return {session->connected ? kOk : kNotConnected, session};
}

int32_t TConnectList::Add(std::unique_ptr<TConnection> session) {
  std::lock_guard<std::mutex> guard(lock_);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = std::move(session);
      return static_cast<int32_t>(i);
    }
  }
  slots_.push_back(std::move(session));
  return static_cast<int32_t>(slots_.size() - 1);
}

int32_t TConnectList::Free(int32_t handle) {
  std::unique_ptr<TConnection> session;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size() || !slots_[static_cast<std::size_t>(handle)])
      return kBadHandle;
    session = std::move(slots_[static_cast<std::size_t>(handle)]);
    session->Log("FreeConnect invoked.", true);
    // The session is destroyed under the lock, so that a concurrent Add cannot reuse the
    // slot before its transport is closed.
    session.reset();
  }
  return kOk;
}

void TConnectList::FreeAll() {
  std::size_t count;
  {
    std::lock_guard<std::mutex> guard(lock_);
    count = slots_.size();
  }
  for (std::size_t i = count; i-- > 0;) Free(static_cast<int32_t>(i));
}

}  // namespace grx
