/*
 * Validates calendar dates and times, counts days on the proleptic Gregorian calendar, and formats
 * date-time values through strftime with the patterns of TRegionalSettings.
 */
#include "model/regional_settings.h"

#include <array>
#include <ctime>

namespace qx {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12 because it indexes the table; IsValidDate checks the month before
  // calling. February has 28 days in 1900 and 29 in 2000.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  // Months are counted from March so that the leap day ends the year; DaysFromCivil(1970, 1, 1)
  // gives y 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<long>(era) * 146097 + day_of_era - 719468;
}

std::tm ToTm(const TDateTimeValue& value) {
  std::tm tm{};
  tm.tm_year = value.year - 1900;
  tm.tm_mon = value.month - 1;
  tm.tm_mday = value.day;
  tm.tm_hour = value.hour;
  tm.tm_min = value.minute;
  tm.tm_sec = value.second;
  if (IsValidDate(value.year, value.month, value.day)) {
    const long days = DaysFromCivil(value.year, value.month, value.day);
    // % is negative for days before 1970, and adding 11 keeps the sum positive: day 0 gives 4
    // (Thursday, with Sunday as 0), and day -1 gives 3.
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(days - DaysFromCivil(value.year, 1, 1));
  }
  return tm;
}

std::string FormatTm(const std::string& pattern, const TDateTimeValue& value) {
  if (pattern.empty()) return {};
  const std::tm tm = ToTm(value);
  std::array<char, 256> buffer{};
  // strftime returns 0 when the text would not fit in 256 bytes, so the result is then empty.
  const std::size_t length = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &tm);
  return std::string(buffer.data(), length);
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// DaysFromCivil(1899, 12, 30) is -25569, so DayNumber(1970, 1, 1) is 25569.
long DayNumber(int year, int month, int day) { return DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30); }

std::string FormatDateText(const TDateTimeValue& value, const TRegionalSettings& settings) {
  return FormatTm(settings.short_date, value);
}

std::string FormatTimeText(const TDateTimeValue& value, const TRegionalSettings& settings) {
  return FormatTm(settings.long_time, value);
}

std::string FormatDateTimeText(const TDateTimeValue& value, const TRegionalSettings& settings) {
  return FormatDateText(value, settings) + " " + FormatTimeText(value, settings);
}

}  // namespace qx
