#include "platform/locale_format.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <optional>

#include "platform/win1251.h"

namespace grx::platform {

namespace {

// A separator as one Windows-1251 byte. UTF-8 locales give some separators as several bytes
// (Russian ones a no-break space), which Windows-1251 holds as one.
std::optional<char> SeparatorByte(const char* text) {
  if (text == nullptr || text[0] == '\0') return std::nullopt;
  if (text[1] == '\0') return text[0];
  const std::string converted = text::Utf8ToCp1251(text);
  if (converted.size() == 1 && converted[0] != '?') return converted[0];
  return std::nullopt;
}

}  // namespace

LocaleFormats CurrentLocaleFormats() {
  LocaleFormats out;
  if (const char* date = nl_langinfo(D_FMT); date != nullptr && *date != '\0') out.short_date = date;
  if (const char* time = nl_langinfo(T_FMT); time != nullptr && *time != '\0') out.long_time = time;
  if (const lconv* conv = localeconv(); conv != nullptr) {
    if (const auto c = SeparatorByte(conv->decimal_point)) out.decimal_separator = *c;
    // The C locale has no thousands separator; the comma stays then.
    if (const auto c = SeparatorByte(conv->thousands_sep)) out.thousands_separator = *c;
  }
  // A list separator that equals the decimal separator would make lists ambiguous; locales
  // with a decimal comma list with semicolons.
  out.list_separator = out.decimal_separator == ',' ? ';' : ',';
  return out;
}

namespace {

std::string Strftime(const std::string& pattern, const DateTime& v) {
  tm fields{};
  fields.tm_year = v.year - 1900;
  fields.tm_mon = v.month - 1;
  fields.tm_mday = v.day;
  fields.tm_wday = v.day_of_week;
  fields.tm_hour = v.hour;
  fields.tm_min = v.minute;
  fields.tm_sec = v.second;
  char buffer[128];
  const std::size_t n = strftime(buffer, sizeof buffer, pattern.c_str(), &fields);
  return std::string(buffer, n);
}

}  // namespace

std::string FormatDate(const DateTime& value, const LocaleFormats& formats) {
  return Strftime(formats.short_date, value);
}

std::string FormatTime(const DateTime& value, const LocaleFormats& formats) {
  return Strftime(formats.long_time, value);
}

std::string FormatDateTime(const DateTime& value, const LocaleFormats& formats) {
  return FormatDate(value, formats) + " " + FormatTime(value, formats);
}

}  // namespace grx::platform
