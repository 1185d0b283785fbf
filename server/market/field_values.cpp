/*
 * Converts between integers, dates, times and the fixed-width text used in rows and parameters.
 * Parsing trims blanks and accepts only an optional sign and digits. Formatting right-aligns
 * digits with leading zeros and saturates when they do not fit.
 */
#include "market/field_values.h"

#include <cstdio>

namespace qx {

bool IsNumeric(FieldType type) {
  return type == FieldType::kInteger || type == FieldType::kFixed || type == FieldType::kFloat;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string FormatNumber(int64_t value, std::size_t width) {
  const bool negative = value < 0;
  // Magnitude as unsigned, so that the smallest int64 has one too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  // A minus sign takes one column. Examples: -42 in width 5 gives "-0042", 123456 in width 4 gives
  // "9999", and width 0 gives an empty string.
  const std::size_t room = negative ? (width > 0 ? width - 1 : 0) : width;
  if (digits.size() > room) digits.assign(room, '9');
  std::string out = negative && width > 0 ? "-" : "";
  out.append(room - digits.size(), '0');
  out += digits;
  return out;
}

std::optional<int64_t> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // At most 18 digits keeps value * 10 inside int64, since 10^18 - 1 is below 9.22 * 10^18. A
  // 19-digit value is refused even when it would fit. A lone sign or blank text gives nothing.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<int64_t> ParseDecimalAmount(std::string_view text, int decimals) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Splits at the first '.'; a second '.' ends up among the digits and fails ParseNumber. Either
  // side may be empty. For 2 decimals: "45.3" gives digits "4530", ".5" gives 50, and "5." gives
  // 500. The 18-digit limit applies to the whole and fraction digits together.
  std::string_view whole = text;
  std::string_view fraction;
  if (const auto dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (fraction.size() > static_cast<std::size_t>(decimals)) return std::nullopt;
  std::string digits(whole);
  digits += fraction;
  digits.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
  const auto value = ParseNumber(digits);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

int64_t ScaleUp(int64_t value, int decimals) {
  // Multiplies within int64, one factor of ten at a time. Zero or negative decimals return the
  // value unchanged.
  for (int i = 0; i < decimals; ++i) value *= 10;
  return value;
}

int64_t ScaleDownRounded(Int128 value, int decimals) {
  Int128 divisor = 1;
  for (int i = 0; i < decimals; ++i) divisor *= 10;
  const Int128 half = divisor / 2;
  // Rounds half away from zero, for example with 2 decimals: 12345 becomes 123, 150 becomes 2, and
  // -150 becomes -2.
  const Int128 rounded = value >= 0 ? (value + half) / divisor : -((-value + half) / divisor);
  return static_cast<int64_t>(rounded);
}

std::string FormatDate(const grx::platform::DateTime& v) {
  char out[16];
  // Each part is taken modulo its width, so the text is always 8 digits and fits the buffer.
  std::snprintf(out, sizeof out, "%04u%02u%02u", unsigned{v.year} % 10000, unsigned{v.month} % 100,
                unsigned{v.day} % 100);
  return out;
}

std::string FormatTime(const grx::platform::DateTime& v) {
  char out[16];
  std::snprintf(out, sizeof out, "%02u%02u%02u", unsigned{v.hour} % 100, unsigned{v.minute} % 100,
                unsigned{v.second} % 100);
  return out;
}

// Strings of different length never match, and only ASCII letters are folded.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace qx
