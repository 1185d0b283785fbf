// Snapshots of plain sessions: the open tables of a session (handle, table, parameters,
// position) as opaque bytes that the client keeps and may hand back to any session of the
// same server run. The bytes end in an HMAC of the run's key, so a client cannot make the
// server believe in tables or positions it never handed out.
//
// Layout: "QXSN", integer version 1, integer count, then per table integer handle, string
// table name, string parameters, two integers (position, low and high half); then 32 bytes
// of HMAC-SHA256 over everything before them.
//
// Pure functions over an immutable key; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "security/server_keys.h"

namespace qx {

struct SnapshotTable {
  int32_t handle = 0;
  std::string table;
  std::string params;
  uint64_t position = 0;
};

std::vector<uint8_t> EncodeSnapshot(const ServerKeys& keys, const std::vector<SnapshotTable>& tables);

// Nothing for bytes that are malformed, altered or of another server run.
std::optional<std::vector<SnapshotTable>> DecodeSnapshot(const ServerKeys& keys, std::span<const uint8_t> bytes);

}  // namespace qx
