// The current locale's date, time and number conventions.
#pragma once

#include <string>

#include "platform/clock.h"

namespace grx::platform {

struct LocaleFormats {
  std::string short_date = "%d.%m.%Y";  // strftime pattern
  std::string long_time = "%H:%M:%S";   // strftime pattern
  char decimal_separator = '.';
  char thousands_separator = ',';
  char list_separator = ',';
};

// Read from the C library's current locale (nl_langinfo, localeconv); a missing piece keeps
// its default above.
LocaleFormats CurrentLocaleFormats();

std::string FormatDate(const DateTime& value, const LocaleFormats& formats);
std::string FormatTime(const DateTime& value, const LocaleFormats& formats);

// "<short date> <long time>", the stamp of every log line.
std::string FormatDateTime(const DateTime& value, const LocaleFormats& formats);

}  // namespace grx::platform
