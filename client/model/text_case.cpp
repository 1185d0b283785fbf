/*
 * Implements Windows-1251 letter case with a 256-entry upper-case table built at compile time. The
 * table starts as identity, maps a to z onto A to Z, shifts bytes 0xE0 to 0xFF down by 0x20, and
 * then applies fixed lower/upper pairs. Every comparison passes both sides through this table byte
 * by byte.
 */
#include "model/text_case.h"

#include <array>
#include <cstdint>

namespace qx {

namespace {

// Upper-case byte for each byte of Windows-1251.
constexpr std::array<uint8_t, 256> MakeUpperTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 'A');
  for (int c = 0xE0; c <= 0xFF; ++c) table[c] = static_cast<uint8_t>(c - 0x20);  // а..я
  // Cyrillic letters outside the two alphabetic runs: (lower, upper) pairs.
  constexpr std::array<std::array<uint8_t, 2>, 15> kPairs = {{{0xB8, 0xA8}, {0x90, 0x80},
      {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F},
      {0xA2, 0xA1}, {0xBC, 0xA3}, {0xB4, 0xA5}, {0xBA, 0xAA}, {0xBF, 0xAF}, {0xB3, 0xB2},
      {0xBE, 0xBD}}};
  // The pairs are applied last and change only their lower bytes; the upper bytes keep their
  // identity entry.
  for (const auto& pair : kPairs) table[pair[0]] = pair[1];
  return table;
}

// Being constexpr, the table is complete before any call, including calls made during static
// initialisation.
constexpr std::array<uint8_t, 256> kUpper = MakeUpperTable();

// Casting through unsigned char makes bytes above 127 index 128 to 255 instead of a negative
// position.
uint8_t UpperByte(char c) { return kUpper[static_cast<unsigned char>(c)]; }

}  // namespace

char UpperCase1251(char c) { return static_cast<char>(UpperByte(c)); }

std::string UpperCase1251(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCase1251(c);
  return out;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t x = UpperByte(a[i]);
    const uint8_t y = UpperByte(b[i]);
    // Bytes compare unsigned, so bytes above 127 sort after ASCII.
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimControls(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  // The result points into the caller's text, which must outlive it.
  return text.substr(begin, end - begin);
}

}  // namespace qx
