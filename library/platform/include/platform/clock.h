// Time: the millisecond tick, sleeping, local date and time, and setting the clock.
//
// Setting the machine clock goes through one replaceable function, so that tests can watch
// the value without touching the real clock. All functions are thread-safe except
// ReplaceClockSetter, which tests call before any session exists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace grx::platform {

// Calendar date and time of day in the wire's field order.
struct DateTime {
  uint16_t year = 0;
  uint16_t month = 0;        // 1..12
  uint16_t day_of_week = 0;  // 0 = Sunday
  uint16_t day = 0;          // 1..31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Milliseconds of a monotonic clock, wrapping as an unsigned 32-bit value. Elapsed time is
// the unsigned difference of two readings.
uint32_t TickCount();

void SleepMs(uint32_t milliseconds);

// The local date and time now.
DateTime LocalNow();

// Days since 1899-12-30 with the time of day as fraction (one second is 1/86400): the
// arithmetic form of a date and time. Throws grx::Exception when the fields do not form a
// valid date and time.
double ToDays(const DateTime& value);
DateTime FromDays(double days);
bool IsValidDateTime(const DateTime& value);

// Sets the machine's local date and time; the result is not reported.
void SetLocalClock(const DateTime& value);

// Replaces the function that SetLocalClock calls and returns the previous one.
using ClockSetter = std::function<void(const DateTime&)>;
ClockSetter ReplaceClockSetter(ClockSetter setter);

}  // namespace grx::platform
