// The contexts and connections behind the 32-bit handles of the C interface. A handle is never
// reused while the process runs, so a stale one is refused instead of reaching another
// object. Objects are shared, so a call that holds one is safe from a concurrent release.
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "profile.h"
#include "secure_connection.h"

namespace zpki {

struct Context {
  std::shared_ptr<const Profile> profile;
  uint32_t flags = 0;
  std::string store_name;
};

uint32_t AddContext(std::shared_ptr<Context> context);
// Throws Failure(VCERT_E_BAD_HANDLE).
std::shared_ptr<Context> GetContext(uint32_t handle);
// Also drops the context's connections. False for an unknown handle.
bool RemoveContext(uint32_t handle);

uint32_t AddConnection(uint32_t context, std::shared_ptr<SecureConnection> connection);
// The connection must belong to the context. Throws Failure(VCERT_E_BAD_HANDLE).
std::shared_ptr<SecureConnection> GetConnection(uint32_t context, uint32_t handle);
bool RemoveConnection(uint32_t context, uint32_t handle);

}  // namespace zpki
