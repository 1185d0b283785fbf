// ServerKeys: the secret of one server run and the message authentication made with it.
// A random 32-byte key is drawn when the server starts and never leaves memory; from it one
// key per purpose is derived, so that a token made for one purpose (a table cookie, a
// snapshot, a logon text digest) never passes as another. Tokens of an earlier run fail.
//
// Thread-safety: immutable after construction; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qx {

using Digest = std::array<uint8_t, 32>;

enum class KeyPurpose : uint8_t { kCookie = 1, kSnapshot = 2, kLogonText = 3 };

class ServerKeys {
 public:
  // Draws a fresh random key. Throws std::runtime_error when no randomness is available.
  ServerKeys();

  // HMAC-SHA256 of the parts, in order, under the purpose's key.
  Digest Mac(KeyPurpose purpose, std::initializer_list<std::span<const uint8_t>> parts) const;

 private:
  std::array<Digest, 4> keys_{};
};

// Constant-time comparison of equal-length byte runs.
bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b);

std::span<const uint8_t> BytesOf(std::string_view text);

}  // namespace qx
