/*
 * Provides a monotonic millisecond tick, sleeping, local wall time, and conversion between
 * DateTime fields and the arithmetic date form: whole days since 1899-12-30, with the time of day
 * as the fraction. SetLocalClock goes through a replaceable setter kept behind a mutex. By default
 * the setter writes the system realtime clock, unless GRXLINK_CLOCK_READONLY is set to something
 * other than empty or "0".
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/exception.h"
#include "platform/format.h"

namespace grx::platform {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 13 and 14 of the previous year, so a leap day falls at
  // the end of the shifted year. Worked through for 1970-01-01: y=1969, era=4, yoe=369, doy=306,
  // doe=135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  // Floors the division for negative years so that yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil; the 719468 shift makes day 0 fall on 0000-03-01, the first day of a
// shifted era.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// 1899-12-30, day zero of the arithmetic date form, counted from 1970-01-01.
constexpr int64_t kEpochShift = -25569;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void SystemClockSetter(const DateTime& value) {
  // An administrator (and every test run) can forbid changing the machine clock.
  if (const char* ro = std::getenv("GRXLINK_CLOCK_READONLY"); ro != nullptr && *ro != '\0' && *ro != '0') return;
  tm fields{};
  fields.tm_year = value.year - 1900;
  fields.tm_mon = value.month - 1;
  fields.tm_mday = value.day;
  fields.tm_hour = value.hour;
  fields.tm_min = value.minute;
  fields.tm_sec = value.second;
  // A tm_isdst of -1 lets mktime decide from the zone whether daylight saving applies.
  fields.tm_isdst = -1;
  const time_t seconds = mktime(&fields);
  // A local time mktime cannot represent leaves the clock unchanged.
  if (seconds == static_cast<time_t>(-1)) return;
  timespec ts{seconds, static_cast<long>(value.millisecond) * 1000000L};
  clock_settime(CLOCK_REALTIME, &ts);  // the result is deliberately not reported
}

std::mutex& SetterLock() {
  static std::mutex lock;
  return lock;
}

ClockSetter& CurrentSetter() {
  static ClockSetter setter = SystemClockSetter;
  return setter;
}

}  // namespace

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The 64-bit millisecond count is truncated, so the tick wraps about every 49.7 days and
  // differences must be taken in uint32_t.
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the time still left in ts, so an interrupted sleep resumes for the remainder
  // only.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

DateTime LocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm fields{};
  localtime_r(&ts.tv_sec, &fields);
  DateTime out;
  out.year = static_cast<uint16_t>(fields.tm_year + 1900);
  out.month = static_cast<uint16_t>(fields.tm_mon + 1);
  out.day_of_week = static_cast<uint16_t>(fields.tm_wday);
  out.day = static_cast<uint16_t>(fields.tm_mday);
  out.hour = static_cast<uint16_t>(fields.tm_hour);
  out.minute = static_cast<uint16_t>(fields.tm_min);
  out.second = static_cast<uint16_t>(fields.tm_sec);
  out.millisecond = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  return out;
}

bool IsValidDateTime(const DateTime& v) {
  return v.year >= 1 && v.year <= 9999 && v.month >= 1 && v.month <= 12 && v.day >= 1 &&
         v.day <= DaysInMonth(v.year, v.month) && v.hour < 24 && v.minute < 60 && v.second < 60 &&
         v.millisecond < 1000;
}

double ToDays(const DateTime& v) {
  if (!IsValidDateTime(v))
    throw Exception(Format("Invalid date and time %04u-%02u-%02u %02u:%02u:%02u.%03u", v.year, v.month, v.day,
                           v.hour, v.minute, v.second, v.millisecond));
  const int64_t days = DaysFromCivil(v.year, v.month, v.day) - kEpochShift;
  const double fraction = (v.hour * 3600000.0 + v.minute * 60000.0 + v.second * 1000.0 + v.millisecond) / 86400000.0;
  // Before day zero the fraction counts away from zero, as the arithmetic date form has it.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

DateTime FromDays(double days) {
  double whole = std::trunc(days);
  double fraction = std::fabs(days - whole);
  int64_t ms = std::llround(fraction * 86400000.0);
  // Rounding can reach a full day, as with 0.9999999999. The carry moves whole one day away from
  // zero, matching the sign rule of ToDays.
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += days >= 0 ? 1 : -1;
  }
  int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  const int64_t civil = static_cast<int64_t>(whole) + kEpochShift;
  CivilFromDays(civil, y, m, d);
  DateTime out;
  out.year = static_cast<uint16_t>(y);
  out.month = static_cast<uint16_t>(m);
  out.day = static_cast<uint16_t>(d);
  // 1970-01-01 was a Thursday.
  out.day_of_week = static_cast<uint16_t>(((civil % 7) + 7 + 4) % 7);
  out.hour = static_cast<uint16_t>(ms / 3600000);
  out.minute = static_cast<uint16_t>(ms / 60000 % 60);
  out.second = static_cast<uint16_t>(ms / 1000 % 60);
  out.millisecond = static_cast<uint16_t>(ms % 1000);
  return out;
}

void SetLocalClock(const DateTime& value) {
  // The setter is copied under the lock and called outside it, so a slow setter never holds the
  // lock against ReplaceClockSetter. An empty setter makes the call do nothing.
  ClockSetter setter;
  {
    std::lock_guard<std::mutex> guard(SetterLock());
    setter = CurrentSetter();
  }
  if (setter) setter(value);
}

ClockSetter ReplaceClockSetter(ClockSetter setter) {
  std::lock_guard<std::mutex> guard(SetterLock());
  // Returns the previous setter so that the caller can put it back later.
  return std::exchange(CurrentSetter(), std::move(setter));
}

}  // namespace grx::platform
