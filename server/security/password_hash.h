// Password hashes: PBKDF2-HMAC-SHA256 with a random 16-byte salt, kept as the text
// "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt and hash in URL-safe base64). Only such
// texts are stored; a clear password exists only in the request that carries it and is wiped
// after checking.
//
// Thread-safety: pure functions; any thread. Checking costs the hash's iterations of CPU time,
// so servers run it off their network threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

inline constexpr uint32_t kDefaultPasswordIterations = 200000;

// Throws std::runtime_error when no random salt can be drawn.
std::string HashPassword(std::string_view password, uint32_t iterations = kDefaultPasswordIterations);

// True when password matches; false for a mismatch and for a malformed stored text.
bool VerifyPassword(std::string_view password, std::string_view stored);

bool IsWellFormedPasswordHash(std::string_view stored);

}  // namespace qx
