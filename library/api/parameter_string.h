// ParameterString: the key=value lines given to GRXConnect.
//
// Lines end in CR LF, LF or CR. The key is the text before the first "=", compared without
// regard to case and without trimming (so "PORT = 1" defines the key "PORT " and "#PORT=1"
// the key "#PORT", which nobody reads); the value is the rest of the line, untrimmed. The
// first line with a key wins. A line without "=" defines nothing. An absent key and an empty
// value read alike, except for Has. Immutable after construction; thread-safe to read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grx {

class ParameterString {
 public:
  explicit ParameterString(std::string_view text);

  // The value of the first line with this key, or empty.
  std::string Value(std::string_view key) const;
  // A line with this key exists, even with an empty value.
  bool Has(std::string_view key) const;
  // The value as a decimal integer; default_value when absent, empty or not an integer.
  int32_t IntValue(std::string_view key, int32_t default_value) const;

  // The lines as they were split, for the logon log line.
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::optional<std::string_view> Find(std::string_view key) const;

  std::vector<std::string> lines_;
};

// A decimal integer with an optional sign and nothing else, within 32 bits.
std::optional<int32_t> ParseDecimal(std::string_view text);

}  // namespace grx
