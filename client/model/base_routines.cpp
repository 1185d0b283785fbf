/*
 * Implements the shared text, number and time helpers: integer text both ways, fixed-width
 * padding, dotted IPv4 text, truncating division, delimited fields, and Unix time as a local date.
 * The local UTC offset is measured once per run and cached in a function-local static.
 */
#include "model/base_routines.h"

#include <chrono>
#include <cmath>

#include "model/number_text.h"
#include "platform/clock.h"

namespace qx {

std::string IntToText(int64_t value) { return std::to_string(value); }

int TextToIntDef(std::string_view text, int fallback) {
  // Every parse failure, the empty text included, gives the fallback.
  const std::optional<int> value = ParseInteger(text);
  return value ? *value : fallback;
}

std::string FixedWidth(std::string_view text, std::size_t width) {
  // substr clamps to the text's length, and resize then pads. "ab" at width 4 gives "ab  ";
  // "abcdef" gives "abcd".
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string IPv4Text(uint32_t address) {
  return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
         std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

// C++ division truncates towards zero: -7 and 2 give quotient -3 and remainder -1.
TQuotient DivMod(int64_t dividend, int64_t divisor) { return {dividend / divisor, dividend % divisor}; }

std::string NthField(std::string_view text, int n, char delimiter) {
  if (n < 1) return {};
  std::size_t start = 0;
  // For "a;b;c" with ';', n = 2 skips past the first ';' and returns "b". n = 3 returns "c"
  // because no delimiter follows. n = 4 fails on the third search and returns empty.
  for (int i = 1; i < n; ++i) {
    const std::size_t found = text.find(delimiter, start);
    if (found == std::string_view::npos) return {};
    start = found + 1;
  }
  const std::size_t end = text.find(delimiter, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

TDateTimeValue UnixTimeToLocal(int64_t seconds, int64_t utc_offset_seconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds{seconds + utc_offset_seconds}};
  // floor, not truncation, puts times before 1970 on the previous day: -1 second gives 1969-12-31
  // 23:59:59.
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{moment - day};
  return TDateTimeValue{.year = static_cast<int>(date.year()),
                        .month = static_cast<int>(static_cast<unsigned>(date.month())),
                        .day = static_cast<int>(static_cast<unsigned>(date.day())),
                        .hour = static_cast<int>(time.hours().count()),
                        .minute = static_cast<int>(time.minutes().count()),
                        .second = static_cast<int>(time.seconds().count())};
}

int64_t StartupUtcOffsetSeconds() {
  // A function-local static is initialised once, even with concurrent first calls, so later calls
  // return the same offset.
  static const int64_t offset = [] {
    // The local clock against UTC, both read now; offsets are whole minutes, so the moment
    // between the two readings is rounded away.
    const double local_days = grx::platform::ToDays(grx::platform::LocalNow());
    const double utc_seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 in days since 1899-12-30
    // The local day count is turned into seconds since 1970 and UTC is subtracted. A clock three
    // hours ahead gives about 10800.3, which is rounded to 180 minutes, or 10800.
    const double difference = (local_days - kUnixEpochDays) * 86400.0 - utc_seconds;
    return static_cast<int64_t>(std::llround(difference / 60.0)) * 60;
  }();
  return offset;
}

}  // namespace qx
