/*
 * Splits the text into lines once, at construction, and answers every lookup by scanning those
 * lines in order, so the first line whose key matches wins. Value, Has and IntValue all go through
 * Find, which returns a view into a stored line. ParseDecimal turns a value into a 32-bit integer
 * or nothing.
 */
#include "api/parameter_string.h"

#include <cctype>
#include <charconv>

namespace grx {

namespace {

// Each char is cast to unsigned char before toupper, since a negative char is outside toupper's
// defined range. Lengths are compared first, so "PORT" never matches "PORT ".
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

ParameterString::ParameterString(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines_.emplace_back(text.substr(start, end - start));
    start = end;
    // A CR directly followed by LF is one break. For example, "a\r\n\nb" gives "a", "" and "b",
    // and a final break adds no empty line.
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
}

std::optional<std::string_view> ParameterString::Find(std::string_view key) const {
  for (const std::string& line : lines_) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameKey(std::string_view(line).substr(0, eq), key)) return std::string_view(line).substr(eq + 1);
  }
  return std::nullopt;
}

std::string ParameterString::Value(std::string_view key) const {
  const auto found = Find(key);
  return found ? std::string(*found) : std::string();
}

bool ParameterString::Has(std::string_view key) const { return Find(key).has_value(); }

int32_t ParameterString::IntValue(std::string_view key, int32_t default_value) const {
  const auto found = Find(key);
  if (!found) return default_value;
  return ParseDecimal(*found).value_or(default_value);
}

std::optional<int32_t> ParseDecimal(std::string_view text) {
  // Only one leading plus is dropped. from_chars skips no blanks, so " 5" fails, and an
  // out-of-range value or any trailing character also gives nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace grx
