/*
 * Converts the wire's 16-byte time stamp: eight little-endian 16-bit fields from year to
 * millisecond, with day of week third. It also keeps the server-minus-local difference in days,
 * which MeasureTimeDiff sets and EstimatedServerTime adds to local time.
 */
#include "api/server_clock.h"

#include <cmath>

namespace grx {

platform::DateTime DecodeTimeStamp(const uint8_t* raw) {
  uint16_t f[8];
  for (int i = 0; i < 8; ++i) f[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  return platform::DateTime{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

void EncodeTimeStamp(const platform::DateTime& v, uint8_t* raw) {
  const uint16_t f[8] = {v.year, v.month, v.day_of_week, v.day, v.hour, v.minute, v.second, v.millisecond};
  for (int i = 0; i < 8; ++i) {
    raw[2 * i] = static_cast<uint8_t>(f[i]);
    raw[2 * i + 1] = static_cast<uint8_t>(f[i] >> 8);
  }
}

platform::DateTime EstimatedServerTime(const TConnection& session) {
  const platform::DateTime now = platform::LocalNow();
  // A zero difference skips the round trip through days.
  if (session.time_diff == 0) return now;
  return platform::FromDays(platform::ToDays(now) + session.time_diff);
}

void MeasureTimeDiff(TConnection& session) {
  const double server = platform::ToDays(DecodeTimeStamp(session.server_time));
  session.time_diff = server - platform::ToDays(platform::LocalNow());
}

std::string TimeDiffText(double days, const platform::LocaleFormats& formats) {
  const double magnitude = std::fabs(days);
  // The fraction of a day becomes the clock time and the whole days become a prefix. For example,
  // -1.25 days gives "1d " before six hours in the locale's format, then "-" in front.
  platform::DateTime clock = platform::FromDays(magnitude - std::trunc(magnitude));
  std::string text = platform::FormatTime(clock, formats);
  const double whole = std::trunc(magnitude);
  if (whole >= 1) text = std::to_string(static_cast<long long>(whole)) + "d " + text;
  return days < 0 ? "-" + text : text;
}

}  // namespace grx
