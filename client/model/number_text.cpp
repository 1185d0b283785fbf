/*
 * Works on the decimal digit texts in which table values travel. FormatImplied and GroupThousands
 * turn a fixed-width digit text into a readable number, and IsZeroOrEmpty tests for zero without
 * parsing. ParseInteger and ParseDecimal convert strictly, rejecting any character they do not
 * expect instead of stopping at it.
 */
#include "model/number_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace qx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsZeroOrEmpty(std::string_view text) {
  if (text.empty()) return true;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
    if (i == text.size()) return false;
  }
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '0' && c != ' ' && c != '.' && c != ',') return false;
  }
  return true;
}

std::string FormatImplied(std::string_view digits, int decimals, char decimal_separator) {
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == ' ') ++i;
  bool minus = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    minus = digits[i] == '-';
    ++i;
  }
  while (i < digits.size() && (digits[i] == '0' || digits[i] == ' ')) ++i;
  const std::string_view significant = digits.substr(i);
  const std::size_t n = significant.size();

  std::string out;
  if (minus) out.push_back('-');
  if (decimals <= 0) {
    if (n == 0) out.push_back('0');
    out.append(significant);
    return out;
  }
  const auto d = static_cast<std::size_t>(decimals);
  if (n > d) {
    out.append(significant.substr(0, n - d));
    out.push_back(decimal_separator);
    out.append(significant.substr(n - d));
  } else {
    // Fewer digits than decimals: "  -7" with 2 decimals gives "-0.07"; an all-zero text gives
    // "0.00".
    out.push_back('0');
    out.push_back(decimal_separator);
    out.append(d - n, '0');
    out.append(significant);
  }
  return out;
}

std::string GroupThousands(std::string_view text, char thousands_separator) {
  if (thousands_separator == '\0') return std::string(text);
  // The npos from find_first_of is capped at the text size, so a text without separator is all
  // integer part.
  const std::size_t integer_length = std::min(text.find_first_of(".,"), text.size());
  const std::string_view integer_part = text.substr(0, integer_length);
  std::string out;
  out.reserve(text.size() + integer_length / 3);
  for (std::size_t i = 0; i < integer_length; ++i) {
    const std::size_t from_right = integer_length - i;  // this character is the n-th from the right
    // Example: "1234567.89" with " " puts separators before the 2nd and 5th characters, giving "1
    // 234 567.89"; "-123" gets none, because "-" is not a digit.
    if (i > 0 && from_right % 3 == 0 && IsDigit(integer_part[i - 1])) out.push_back(thousands_separator);
    out.push_back(integer_part[i]);
  }
  out.append(text.substr(integer_length));
  return out;
}

std::optional<int> ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool minus = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    minus = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // The bound is one above INT32_MAX so that "-2147483648" parses, and checking inside the loop
    // keeps long digit runs from overflowing int64_t.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (minus) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<double> ParseDecimal(std::string_view text, char decimal_separator) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  std::string number(text.substr(begin, end - begin));
  // from_chars does not accept "+", so it is removed first.
  if (!number.empty() && number.front() == '+') number.erase(0, 1);
  for (char& c : number) {
    if (c == decimal_separator) {
      c = '.';
    } else if (c == '.' || !(IsDigit(c) || c == '-')) {
      return std::nullopt;  // only the regional separator marks decimals
    }
  }
  double value = 0;
  const char* last = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), last, value, std::chars_format::fixed);
  // Example: "  12,50 " with "," becomes "12.50" and gives 12.5; an empty text or a lone "-" gives
  // nullopt.
  if (ec != std::errc() || ptr != last || number.empty()) return std::nullopt;
  return value;
}

}  // namespace qx
