// Table cookies of access-point sessions. A client keeps one cookie per open table and sends it
// back with every refresh; the cookie says which table, with which parameters, and up to which
// position the client has seen it. It is authenticated with the server run's key and bound to
// the user, so a client can neither forge one nor use another user's, and cookies of an
// earlier server run are refused.
//
// Text form (at most 170 characters, so it fits the one-byte length of the wire):
// URL-safe base64 of [version 1][table index, 2 bytes][position, 8 bytes][parameter length,
// 1 byte][parameters][first 16 bytes of HMAC-SHA256 over all of that and the user id].
//
// Pure functions over an immutable key; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "security/server_keys.h"

namespace qx {

// The tag byte that travels beside each cookie names its format.
inline constexpr uint8_t kCookieTag = 1;
inline constexpr std::size_t kMaxCookieParams = 96;

struct CookieState {
  uint16_t table_index = 0;
  uint64_t position = 0;
  std::string params;  // at most kMaxCookieParams bytes
};

std::string MakeCookie(const ServerKeys& keys, const CookieState& state, std::string_view user_id);

// Nothing for a cookie that is malformed, forged, of another user or of another server run.
std::optional<CookieState> ReadCookie(const ServerKeys& keys, std::string_view cookie, std::string_view user_id);

}  // namespace qx
