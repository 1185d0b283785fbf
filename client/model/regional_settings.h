// TRegionalSettings: the user's regional number, date and time conventions that table cells
// are shown with. The caller fills it once at start (the desktop client from its locale) and
// hands it to the formatting functions; the model never reads the locale itself, so cells
// look the same for the whole run and tests choose their own conventions.
// A plain value; the formatting functions only read it.
#pragma once

#include <string>

namespace qx {

struct TRegionalSettings {
  char decimal_separator = '.';
  // '\0' for none: integer parts are then not grouped.
  char thousands_separator = ',';
  std::string short_date = "%d.%m.%Y";  // strftime pattern
  std::string long_time = "%H:%M:%S";   // strftime pattern
};

// A calendar date and time of day, as the wire's "yyyymmdd" and "hhnnss" carry them.
struct TDateTimeValue {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second);

// Day number of a date counted from 30 December 1899 (day 0), the client's day count.
long DayNumber(int year, int month, int day);

// The date in `short_date`, the time in `long_time`, and both separated by a blank. The
// values must be valid.
std::string FormatDateText(const TDateTimeValue& value, const TRegionalSettings& settings);
std::string FormatTimeText(const TDateTimeValue& value, const TRegionalSettings& settings);
std::string FormatDateTimeText(const TDateTimeValue& value, const TRegionalSettings& settings);

}  // namespace qx
