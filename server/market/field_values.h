// Fixed-width field values: the text form that every value takes in table rows and in
// transaction parameters. Characters are padded with blanks on the right; numbers are decimal
// digits right-aligned and padded with zeros, with implied decimals (the reader knows how many);
// dates are "yyyymmdd" and times "hhnnss".
//
// All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace qx {

// Money and price products need more than 64 bits on the way.
__extension__ typedef __int128 Int128;

enum class FieldType : uint8_t { kChar = 0, kInteger = 1, kFixed = 2, kFloat = 3, kDate = 4, kTime = 5 };

bool IsNumeric(FieldType type);

// The text without blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// The text cut to width or padded on the right with blanks.
std::string PadRight(std::string_view text, std::size_t width);

// Decimal digits right-aligned in width, padded with '0' on the left; a negative value has '-'
// first. A value whose digits do not fit saturates to all nines (with the sign), so a column
// never shows a wrapped number.
std::string FormatNumber(int64_t value, std::size_t width);

// Blanks, an optional sign, digits, blanks; nothing else. Empty or blank text, stray characters
// and values beyond 18 digits give nothing.
std::optional<int64_t> ParseNumber(std::string_view text);

// A decimal amount such as "45.30" scaled by 10^decimals (4530 for 2 decimals). More fractional
// digits than decimals, or anything but an optional sign, digits and one '.', give nothing.
std::optional<int64_t> ParseDecimalAmount(std::string_view text, int decimals);

// value * 10^decimals, and the inverse rounded half away from zero, both in 128-bit steps.
int64_t ScaleUp(int64_t value, int decimals);
int64_t ScaleDownRounded(Int128 value, int decimals);

std::string FormatDate(const grx::platform::DateTime& value);  // yyyymmdd
std::string FormatTime(const grx::platform::DateTime& value);  // hhnnss

// Names compared without regard to ASCII letter case, as clients look names up.
bool SameName(std::string_view a, std::string_view b);

}  // namespace qx
