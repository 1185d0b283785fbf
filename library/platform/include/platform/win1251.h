// Windows-1251 text.
//
// Every text that the system exchanges (wire, API, result blocks, log files) is held as
// Windows-1251 bytes in std::string. Source files are UTF-8, so the fixed Russian texts are
// turned into Windows-1251 at compile time by the literal operator below:
//
//     constexpr std::string_view kNoErrors = "Нет ошибок"_w1251;
//
// A literal with a character that Windows-1251 cannot hold does not compile.
// All functions are pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace grx::text {

namespace detail {

// Unicode code points of the bytes 0x80..0xFF of Windows-1251 (0 marks the one unused byte).
inline constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411,
    0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432,
    0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448,
    0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Byte for a code point, or -1 when Windows-1251 has none.
constexpr int Cp1251ByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kCp1251High.size(); ++i)
    if (kCp1251High[i] != 0 && kCp1251High[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Returns 0xFFFFFFFF on a malformed sequence.
constexpr char32_t DecodeUtf8(const char* s, std::size_t n, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= n + (extra == 0 ? 1 : 0)) {
    ++i;
    return 0xFFFFFFFF;
  }
  char32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++i;
  for (int k = 0; k < extra; ++k, ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFFFFFF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

template <std::size_t N>
struct W1251Literal {
  char bytes[N]{};
  std::size_t size = 0;

  consteval W1251Literal(const char (&utf8)[N]) {
    std::size_t i = 0;
    while (i < N - 1) {
      const char32_t cp = DecodeUtf8(utf8, N - 1, i);
      const int b = Cp1251ByteOf(cp);
      if (b < 0) throw "text has a character that Windows-1251 cannot hold";
      bytes[size++] = static_cast<char>(b);
    }
  }
  constexpr std::string_view view() const { return {bytes, size}; }
};

}  // namespace detail

// Runtime conversions. Characters without a Windows-1251 byte become '?'; malformed UTF-8
// bytes too. Windows-1251 to UTF-8 never fails (the one unused byte becomes U+FFFD).
std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view cp1251);

}  // namespace grx::text

// "текст"_w1251: the Windows-1251 bytes of a UTF-8 literal, as a std::string_view into
// static storage. The view's data() is zero-terminated, so it may serve as a format string.
template <grx::text::detail::W1251Literal L>
constexpr std::string_view operator""_w1251() {
  return L.view();
}
