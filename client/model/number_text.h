// The numeric texts of table data: zero tests, implied decimals, thousands grouping, and the
// strict conversions that sorting and the DECIMALS column use. Field values arrive as
// fixed-width digit texts ("000012345" with two implied decimals is 123.45).
// All functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx {

// True for the empty text and for texts that, after leading blanks and one sign, hold at
// least one character and only "0", blanks, "." and ",". Blanks alone or a lone sign are
// not zero.
bool IsZeroOrEmpty(std::string_view text);

// The digit text with `decimals` implied decimals as a decimal text: leading blanks, one
// sign and leading zeros and blanks dropped, the separator put before the last `decimals`
// characters, "0" and zeros filled in as needed, "-" kept in front.
std::string FormatImplied(std::string_view digits, int decimals, char decimal_separator);

// The separator inserted before every third character from the right of the integer part
// (the text before the first "." or ","), where a digit stands to its left. A separator of
// '\0' leaves the text as it is.
std::string GroupThousands(std::string_view text, char thousands_separator);

// Leading blanks, an optional sign, then digits up to the end, within 32 bits; nothing else.
std::optional<int> ParseInteger(std::string_view text);

// A decimal number written with `decimal_separator`, blanks allowed around it.
std::optional<double> ParseDecimal(std::string_view text, char decimal_separator);

}  // namespace qx
