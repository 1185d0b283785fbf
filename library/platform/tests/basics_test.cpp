// Text conversion, memory probes, date arithmetic and the clock seam.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/memory_probe.h"
#include "platform/win1251.h"

namespace grx::platform {
namespace {

TEST(Win1251, LiteralsAndConversions) {
  // The _w1251 literal is built at compile time, since kText is constexpr.
  constexpr std::string_view kText = "Ошибка ЁёЇ №"_w1251;
  EXPECT_EQ(kText, std::string_view("\xCE\xF8\xE8\xE1\xEA\xE0 \xA8\xB8\xAF \xB9"));
  // The literal keeps a zero byte after its last character.
  EXPECT_EQ(kText.data()[kText.size()], '\0');
  EXPECT_EQ(text::Utf8ToCp1251("Ошибка ЁёЇ №"), std::string(kText));
  EXPECT_EQ(text::Cp1251ToUtf8(kText), "Ошибка ЁёЇ №");
  // Characters outside the code page become one '?' each, as does the invalid byte in the next
  // case.
  EXPECT_EQ(text::Utf8ToCp1251("日本"), "??");
  EXPECT_EQ(text::Utf8ToCp1251("a\xFF" "b"), "a?b");
  EXPECT_EQ(text::Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");  // the one unused byte
  // Every other byte survives a round trip through UTF-8.
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(text::Utf8ToCp1251(text::Cp1251ToUtf8(one)), one) << b;
  }
}

TEST(MemoryProbe, ReadableWritableAndNot) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Two writable pages are mapped, and the second is then made read-only, so probes can straddle a
  // page boundary.
  auto* two = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(two, MAP_FAILED);
  ASSERT_EQ(mprotect(two + page, page, PROT_READ), 0);
  std::memset(two, 'x', page);
  EXPECT_TRUE(CanRead(two, 2 * page));
  EXPECT_TRUE(CanWrite(two, page));
  EXPECT_FALSE(CanWrite(two + page - 4, 8));  // runs into the read-only page
  EXPECT_EQ(two[page - 1], 'x');              // probing left the data as it was
  ASSERT_EQ(mprotect(two + page, page, PROT_NONE), 0);
  EXPECT_FALSE(CanRead(two + page - 4, 8));
  EXPECT_FALSE(CanRead(nullptr, 1));
  EXPECT_FALSE(CanWrite(nullptr, 1));
  // A text is probed to its zero only.
  std::memcpy(two + page - 3, "ab", 3);
  // The copied "ab" puts its zero byte at the page's last byte, so the scan stops before the
  // inaccessible page. Replacing that zero with 'c' sends the scan on into that page.
  EXPECT_TRUE(CanReadText(two + page - 3, 1000));
  two[page - 1] = 'c';
  EXPECT_FALSE(CanReadText(two + page - 3, 1000));
  EXPECT_TRUE(CanReadText(two + page - 3, 3));  // limit reached before the bad page
  munmap(two, 2 * page);
}

TEST(DateArithmetic, DaysSinceDayZero) {
  EXPECT_DOUBLE_EQ(ToDays(DateTime{1899, 12, 6, 30, 0, 0, 0, 0}), 0.0);
  // Two days after day zero, plus 12 hours, gives 2.5.
  EXPECT_DOUBLE_EQ(ToDays(DateTime{1900, 1, 1, 1, 12, 0, 0, 0}), 2.5);
  EXPECT_DOUBLE_EQ(ToDays(DateTime{2000, 2, 2, 29, 6, 0, 0, 0}), 36585.25);
  const DateTime back = FromDays(36585.25);
  EXPECT_EQ(back, (DateTime{2000, 2, 2, 29, 6, 0, 0, 0}));  // 2000-02-29 was a Tuesday
  const DateTime t{2026, 12, 2, 15, 23, 59, 59, 999};
  EXPECT_EQ(FromDays(ToDays(t)), t);
  // A 29th day in February of a non-leap year is invalid.
  EXPECT_FALSE(IsValidDateTime(DateTime{2026, 2, 0, 29, 0, 0, 0, 0}));
  EXPECT_THROW(ToDays(DateTime{2026, 13, 0, 1, 0, 0, 0, 0}), grx::Exception);
}

TEST(ClockSetter, TheSeamReceivesTheValue) {
  std::vector<DateTime> seen;
  const ClockSetter previous = ReplaceClockSetter([&](const DateTime& t) { seen.push_back(t); });
  SetLocalClock(DateTime{2030, 1, 2, 1, 2, 3, 4, 5});
  // The previous setter is restored before the ASSERT, which would otherwise return early and
  // leave the fake installed.
  ReplaceClockSetter(previous);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].year, 2030);
}

TEST(Tick, IsMonotonic) {
  const uint32_t a = TickCount();
  const uint32_t b = TickCount();
  // The unsigned difference stays small even if the counter wraps between the two reads.
  EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);
}

}  // namespace
}  // namespace grx::platform
