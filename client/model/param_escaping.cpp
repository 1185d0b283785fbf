/*
 * Converts a parameter string to and from the quoted, escaped form kept in a settings file.
 * StoredParams escapes and then quotes, and ParamsFromStored removes the quotes and then the
 * escapes, so the two layers come off in the reverse order they were added.
 */
#include "model/param_escaping.h"

namespace qx {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EscapeParams(std::string_view params) {
  std::string out;
  out.reserve(params.size());
  for (const char c : params) {
    const auto code = static_cast<unsigned char>(c);
    // Example: a tab, code 9, becomes "%09" and "%" becomes "%%"; bytes of 128 and above pass
    // unchanged, because the code is taken unsigned.
    if (c == '%') {
      out += "%%";
    } else if (code < 32) {
      out += '%';
      out += kHexDigits[code >> 4];
      out += kHexDigits[code & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeParams(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '%') {
      out += stored[i];
      continue;
    }
    // "%%" is checked before hex pairs, so "%%0D" decodes to "%0D" and not to a carriage return.
    if (i + 1 < stored.size() && stored[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    const int high = i + 1 < stored.size() ? HexValue(stored[i + 1]) : -1;
    const int low = i + 2 < stored.size() ? HexValue(stored[i + 2]) : -1;
    // Example: "%0D" gives a carriage return and "%G1" a blank; both skip two characters, and a
    // "%" at the very end simply ends the loop.
    out += high >= 0 && low >= 0 ? static_cast<char>(high * 16 + low) : ' ';
    i += 2;
  }
  return out;
}

std::string QuoteValue(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

std::string UnquoteValue(std::string_view written) {
  // A text shorter than two characters cannot hold both quotes and is returned unchanged.
  if (written.size() < 2 || written.front() != '"' || written.back() != '"') return std::string(written);
  const std::string_view inner = written.substr(1, written.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // Example: the inner text a""b gives a"b; a single inner quote is kept.
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

std::string StoredParams(std::string_view params) { return QuoteValue(EscapeParams(params)); }

std::string ParamsFromStored(std::string_view written) { return UnescapeParams(UnquoteValue(written)); }

}  // namespace qx
