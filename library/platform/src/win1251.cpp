/*
 * Converts text between UTF-8 and the Windows-1251 code page. UTF-8 is decoded one code point at a
 * time, and each is mapped to a byte or to '?'. In the other direction, bytes of 0x80 and above go
 * through the kCp1251High table and are re-encoded as UTF-8.
 */
#include "platform/win1251.h"

namespace grx::text {

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = detail::DecodeUtf8(utf8.data(), utf8.size(), i);
    const int b = detail::Cp1251ByteOf(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (const char c : cp1251) {
    const auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    if (b >= 0x80) {
      cp = detail::kCp1251High[b - 0x80];
      if (cp == 0) cp = 0xFFFD;  // the one byte the code page leaves unused
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Code points below 0x800 take two bytes (for example, 0x401 gives 0xD0 0x81); higher ones
      // take three.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace grx::text
