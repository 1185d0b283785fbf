/*
 * Converts Windows-1251 text to the byte encoding of the locale's charset. A UTF-8 locale gets a
 * direct conversion and a Windows-1251 locale gets the bytes unchanged. Any other charset goes to
 * UTF-8 first and then through iconv with transliteration, with a question mark for each character
 * iconv rejects. If iconv cannot open that pair of charsets, the UTF-8 text is returned instead.
 */
#include "platform/console_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/win1251.h"

namespace grx::platform {

namespace {

// Deleter that lets a unique_ptr close the iconv descriptor on every path out of the function once
// it is opened, including exceptions.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

std::string Cp1251ToConsole(std::string_view text) {
  const char* charset = nl_langinfo(CODESET);
  if (charset == nullptr || *charset == '\0') charset = "ANSI_X3.4-1968";
  if (strcasecmp(charset, "UTF-8") == 0 || strcasecmp(charset, "utf8") == 0) return text::Cp1251ToUtf8(text);
  if (strcasecmp(charset, "CP1251") == 0 || strcasecmp(charset, "WINDOWS-1251") == 0) return std::string(text);

  // Other charsets: through UTF-8, replacing what the target cannot hold.
  const std::string utf8 = text::Cp1251ToUtf8(text);
  const std::string target = std::string(charset) + "//TRANSLIT";
  const iconv_t cd = iconv_open(target.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  const std::unique_ptr<void, IconvCloser> owner(cd);
  // Allows four output bytes per input byte plus slack; out_left then counts the unfilled tail
  // that the final resize cuts off.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    // Skip one undecodable character and show a question mark for it.
    do {
      ++in_ptr;
      --in_left;
    } while (in_left > 0 && (static_cast<unsigned char>(*in_ptr) & 0xC0) == 0x80);
    if (out_left > 0) {
      *out_ptr++ = '?';
      --out_left;
    }
  }
  // Example: a 40-byte buffer with 12 bytes left unfilled is trimmed to 28 bytes.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace grx::platform
