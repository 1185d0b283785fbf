/*
 * Keeps the handles of contexts and connections in two maps under one mutex, and tags each
 * connection with its owning context. Both maps draw handles from one counter, so a context and a
 * connection never share a value. Lookups return shared_ptr copies made under the lock, so a
 * caller keeps using an object after a concurrent removal.
 */
#include "handles.h"

#include <map>
#include <mutex>

#include "failure.h"
#include "zpki1.h"

namespace zpki {

namespace {

struct ConnectionEntry {
  uint32_t context;
  std::shared_ptr<SecureConnection> connection;
};

struct Tables {
  std::mutex mutex;
  uint32_t next = 1;
  std::map<uint32_t, std::shared_ptr<Context>> contexts;
  std::map<uint32_t, ConnectionEntry> connections;

  // The counter starts at 1 and is refused once it wraps to 0. So 0 is never handed out and no
  // value repeats.
  uint32_t NewHandle() {
    if (next == 0) Fail(VCERT_E_NO_MEMORY, "handles exhausted");
    return next++;
  }
};

Tables& TheTables() {
  // A function-local static is initialized once, on first use, and C++ makes that initialization
  // thread-safe.
  static Tables tables;
  return tables;
}

}  // namespace

uint32_t AddContext(std::shared_ptr<Context> context) {
  auto& t = TheTables();
  std::lock_guard lock(t.mutex);
  const uint32_t handle = t.NewHandle();
  t.contexts.emplace(handle, std::move(context));
  return handle;
}

std::shared_ptr<Context> GetContext(uint32_t handle) {
  auto& t = TheTables();
  std::lock_guard lock(t.mutex);
  const auto it = t.contexts.find(handle);
  if (it == t.contexts.end()) Fail(VCERT_E_BAD_HANDLE, "context " + std::to_string(handle));
  return it->second;
}

bool RemoveContext(uint32_t handle) {
  auto& t = TheTables();
  // released is declared before the lock, so it is destroyed after the lock is released. The
  // context's destructor therefore runs outside the mutex.
  std::shared_ptr<Context> released;
  std::lock_guard lock(t.mutex);
  const auto it = t.contexts.find(handle);
  if (it == t.contexts.end()) return false;
  released = std::move(it->second);
  t.contexts.erase(it);
  // A connection that a caller still holds stays alive through its shared_ptr, but its handle
  // stops resolving.
  std::erase_if(t.connections, [handle](const auto& entry) { return entry.second.context == handle; });
  return true;
}

uint32_t AddConnection(uint32_t context, std::shared_ptr<SecureConnection> connection) {
  auto& t = TheTables();
  std::lock_guard lock(t.mutex);
  // The check runs under the same lock as the insert, so a concurrent RemoveContext cannot leave a
  // connection whose context is gone.
  if (!t.contexts.contains(context)) Fail(VCERT_E_BAD_HANDLE, "context " + std::to_string(context));
  const uint32_t handle = t.NewHandle();
  t.connections.emplace(handle, ConnectionEntry{context, std::move(connection)});
  return handle;
}

std::shared_ptr<SecureConnection> GetConnection(uint32_t context, uint32_t handle) {
  auto& t = TheTables();
  std::lock_guard lock(t.mutex);
  const auto it = t.connections.find(handle);
  // A connection asked for under another context is reported exactly like an unknown handle.
  if (it == t.connections.end() || it->second.context != context)
    Fail(VCERT_E_BAD_HANDLE, "connection " + std::to_string(handle));
  return it->second.connection;
}

bool RemoveConnection(uint32_t context, uint32_t handle) {
  auto& t = TheTables();
  std::lock_guard lock(t.mutex);
  const auto it = t.connections.find(handle);
  if (it == t.connections.end() || it->second.context != context) return false;
  t.connections.erase(it);
  return true;
}

}  // namespace zpki
