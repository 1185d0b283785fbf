// Base64 with the URL-safe alphabet and without padding, for tokens that travel as text.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

std::string Base64UrlEncode(std::span<const uint8_t> bytes);
// Nothing for characters outside the alphabet or an impossible length.
std::optional<std::vector<uint8_t>> Base64UrlDecode(std::string_view text);

}  // namespace qx
