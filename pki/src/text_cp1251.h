// Windows-1251 text, the form of every text the library hands out, and the case folding used
// to compare names. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zpki {

// Characters without a Windows-1251 byte, and malformed UTF-8, become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Windows-1251 to UTF-8; the one byte without a character becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view text);

// Lower case of Latin and Cyrillic letters in Windows-1251 text.
std::string FoldCaseCp1251(std::string_view text);

bool EqualNoCaseCp1251(std::string_view a, std::string_view b);

}  // namespace zpki
