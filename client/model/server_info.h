// The server-information command: the text shown for the block that a richer library edition
// returns from GRXGetServInfo. Block layout (32-bit fields little-endian):
//   0  u32 "Connected to Vorna"       4  u32 session id = start time, seconds since 1970 UTC
//   8  33  server name, zero-terminated; at most 28 characters leave room for the server's
//          IPv4 address (lowest byte first, 0 = none) in the 4 bytes after the zero
//   41..46 version: major, minor, build, beta, debug, test (one byte each)
//   47 u32 start of working hours, 51 u32 end, 55 u32 a third time (decimal HHMMSS)
//   59 u32 next event                 63 u32 event date (decimal DDMMYYYY)
//   67 optional list of trading modes, zero-terminated; then optionally a user id of 13 bytes
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/regional_settings.h"

namespace qx {

inline constexpr std::size_t kServInfoMinSize = 67;
// Shown when the block is shorter than kServInfoMinSize.
extern const std::string_view kServInfoTooShort;

// The text of the information box; nullopt for a block shorter than kServInfoMinSize. The
// session's start is shown in the regional short date and long time, shifted to local time by
// `utc_offset_seconds`.
std::optional<std::string> ServerInfoText(std::span<const uint8_t> block, const TRegionalSettings& settings,
                                          int64_t utc_offset_seconds);

// A decimal HHMMSS as "h:mm:ss" and a decimal DDMMYYYY as "dd.mm.yyyy".
std::string ServInfoTime(uint32_t hhmmss);
std::string ServInfoDate(uint32_t ddmmyyyy);

}  // namespace qx
