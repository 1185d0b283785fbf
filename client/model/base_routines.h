// The small text and number routines that every part of the desktop client shares. The zero
// test, implied decimals and digit grouping of number texts are those of number_text.h.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/regional_settings.h"

namespace qx {

// Decimal digits, "-" before a negative number.
std::string IntToText(int64_t value);

// Leading blanks, an optional "+" or "-", then only digits to the end, within the signed
// 32-bit range; anything else (the empty text included) gives `fallback`.
int TextToIntDef(std::string_view text, int fallback);

// The text cut to `width` characters or padded with blanks on the right to `width`.
std::string FixedWidth(std::string_view text, std::size_t width);

// "a.b.c.d" from the four bytes of the value, lowest byte first.
std::string IPv4Text(uint32_t address);

struct TQuotient {
  int64_t quotient = 0;
  int64_t remainder = 0;
};
// Integer division giving both parts (the quotient rounded towards zero).
TQuotient DivMod(int64_t dividend, int64_t divisor);

// The part of `text` between the (n-1)-th and the n-th `delimiter`, counting from 1: from the
// start for n = 1, to the end when there is no n-th delimiter; empty when n is below 1 or
// there are fewer than n-1 delimiters.
std::string NthField(std::string_view text, int n, char delimiter);

// Seconds since 1970-01-01 00:00 UTC as a local date and time, shifted by `utc_offset_seconds`
// (the local offset from UTC, positive east of Greenwich).
TDateTimeValue UnixTimeToLocal(int64_t seconds, int64_t utc_offset_seconds);

// The local offset from UTC in whole seconds as it was at the first call in this run (the
// client calls it at start), with the standard or daylight offset in force then.
int64_t StartupUtcOffsetSeconds();

}  // namespace qx
