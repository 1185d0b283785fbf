/*
 * Packs a CookieState into a short text token bound to one user, and unpacks it. MakeCookie lays
 * the fields out little-endian, appends a truncated MAC over the payload and the user id, and
 * base64url-encodes the result. ReadCookie decodes the text and recomputes the MAC with the
 * caller's user id, and parses only when it matches.
 */
#include "protocol/table_cookie.h"

#include <vector>

#include "api/byte_reader.h"
#include "security/base64url.h"

namespace qx {

namespace {

constexpr uint8_t kVersion = 1;
constexpr std::size_t kMacBytes = 16;

}  // namespace

std::string MakeCookie(const ServerKeys& keys, const CookieState& state, std::string_view user_id) {
  std::vector<uint8_t> payload;
  payload.push_back(kVersion);
  // The table index is stored low byte first, so 300 becomes 0x2C, 0x01.
  payload.push_back(static_cast<uint8_t>(state.table_index));
  payload.push_back(static_cast<uint8_t>(state.table_index >> 8));
  for (int i = 0; i < 8; ++i) payload.push_back(static_cast<uint8_t>(state.position >> (8 * i)));
  // Longer parameters are cut so that their length fits one byte; the largest payload is
  // 1+2+8+1+96+16 = 124 bytes, which encodes to 166 characters.
  const std::string_view params = std::string_view(state.params).substr(0, kMaxCookieParams);
  payload.push_back(static_cast<uint8_t>(params.size()));
  payload.insert(payload.end(), params.begin(), params.end());
  // The user id goes into the MAC but not into the payload, so a cookie verifies only for the user
  // it was made for.
  const Digest mac = keys.Mac(KeyPurpose::kCookie, {payload, BytesOf(user_id)});
  payload.insert(payload.end(), mac.begin(), mac.begin() + kMacBytes);
  return Base64UrlEncode(payload);
}

std::optional<CookieState> ReadCookie(const ServerKeys& keys, std::string_view cookie, std::string_view user_id) {
  const auto raw = Base64UrlDecode(cookie);
  // A shorter input cannot even hold the MAC.
  if (!raw || raw->size() < kMacBytes) return std::nullopt;
  const std::span<const uint8_t> payload(raw->data(), raw->size() - kMacBytes);
  const Digest mac = keys.Mac(KeyPurpose::kCookie, {payload, BytesOf(user_id)});
  // Only the first kMacBytes of the recomputed digest are compared, matching what MakeCookie kept.
  if (!SameBytes(std::span<const uint8_t>(mac.data(), kMacBytes), std::span<const uint8_t>(raw->data() + payload.size(), kMacBytes)))
    return std::nullopt;
  // Authentic, so made by this server; read it with the same care as any outside bytes.
  try {
    grx::ByteReader in(payload);
    if (in.ReadByte() != kVersion) return std::nullopt;
    CookieState state;
    const auto index = in.ReadBytes(2);
    state.table_index = static_cast<uint16_t>(index[0] | index[1] << 8);
    const auto position = in.ReadBytes(8);
    for (int i = 0; i < 8; ++i) state.position |= static_cast<uint64_t>(position[static_cast<std::size_t>(i)]) << (8 * i);
    state.params = in.ReadShortStr();
    // Trailing bytes or parameters over the limit refuse the cookie.
    if (in.Left() != 0 || state.params.size() > kMaxCookieParams) return std::nullopt;
    return state;
  } catch (const grx::EProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace qx
