// Letter case and trimming of Windows-1251 texts, as the client compares names, codes and keys
// of the server: Latin and Cyrillic letters fold to upper case, every other byte stays itself.
// All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qx {

char UpperCase1251(char c);
std::string UpperCase1251(std::string_view text);

// Byte-wise order of the upper-cased texts: a stable order in which texts that differ only in
// letter case are equal, so sorted caches can be searched ignoring case.
int CompareIgnoreCase(std::string_view a, std::string_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// Blanks and control characters (every byte up to code 32) removed at both ends.
std::string_view TrimControls(std::string_view text);

// Transparent less-than ignoring letter case, for ordered containers of codes.
struct TLessIgnoreCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareIgnoreCase(a, b) < 0; }
};

}  // namespace qx
