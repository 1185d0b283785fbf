/*
 * Table-driven checks of the machine-description text helpers. WindowsName, WindowsVersion,
 * MemorySize and MemoryLoad each take a MachineFacts and return a display string. The System
 * helper fills only the platform and version, so each case states just what it varies. A default
 * MachineFacts shows the empty result the helpers give when the facts are absent. Failure messages
 * carry the expected text or the byte count so the failing row can be found.
 */
#include <gtest/gtest.h>

#include <string>

#include "coding/machine_rules.h"

namespace grx::machine {
namespace {

// Every other field keeps its default, and service_pack defaults to an empty string, which
// WindowsVersion treats like a blank one.
MachineFacts System(OsPlatform platform, uint32_t major, uint32_t minor, uint32_t build, std::string service_pack = {}) {
  MachineFacts facts;
  facts.os_platform = platform;
  facts.os_version = OsVersion{major, minor, build, std::move(service_pack)};
  return facts;
}

TEST(WindowsNameTest, PlatformDefaultsFillAnEmptyName) {
  struct Case {
    MachineFacts facts;
    const char* registry_name;
    const char* expected;
  };
  // Win32s ignores the registry name. The 9x family gives 98 for minor 10 and 95 for minor 0. NT
  // goes by major, so 5.1 still reads Windows 2000 and 6.0 is unknown. Any non-empty registry name
  // otherwise wins, and kOther with no name falls back to the empty string.
  const Case cases[] = {
      {System(OsPlatform::kWin32s, 3, 10, 0), "Windows for Workgroups", "Win32s"},
      {System(OsPlatform::kWindows9x, 4, 10, 1998), "", "Windows 98"},
      {System(OsPlatform::kWindows9x, 4, 0, 1997), "", "Windows 95"},
      {System(OsPlatform::kWindows9x, 4, 10, 0x040A07CE), "", "Windows 98"},  // build 1998 under a high word
      {System(OsPlatform::kWindows9x, 4, 0, 0x040007CD), "", "Windows 95"},
      {System(OsPlatform::kWindows9x, 4, 90, 3000), "Windows Millennium", "Windows Millennium"},
      {System(OsPlatform::kNt, 4, 0, 1381), "", "Windows NT"},
      {System(OsPlatform::kNt, 5, 0, 2195), "", "Windows 2000"},
      {System(OsPlatform::kNt, 5, 1, 2600), "", "Windows 2000"},
      {System(OsPlatform::kNt, 6, 0, 6000), "", "Unknown Windows"},
      {System(OsPlatform::kNt, 5, 1, 2600), "Microsoft Windows XP", "Microsoft Windows XP"},
      {System(OsPlatform::kOther, 6, 1, 0), "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux 12 (bookworm)"},
      {System(OsPlatform::kOther, 6, 1, 0), "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsName(c.facts, c.registry_name), c.expected) << c.expected;
}

TEST(WindowsVersionTest, ServicePackOnlyWhenItHoldsMoreThanBlanks) {
  struct Case {
    MachineFacts facts;
    const char* expected;
  };
  // The text is major.minor.build, with a colon and the service pack appended only when the pack
  // has a non-blank character. For the 9x family only the low 16 bits of the build count, so
  // 0x040A07CE gives 1998.
  const Case cases[] = {
      {System(OsPlatform::kNt, 5, 0, 2195, "Service Pack 4"), "5.0.2195:Service Pack 4"},
      {System(OsPlatform::kNt, 5, 0, 2195, "   "), "5.0.2195"},
      {System(OsPlatform::kNt, 5, 0, 2195, "\t \r"), "5.0.2195"},
      {System(OsPlatform::kNt, 5, 0, 2195, ""), "5.0.2195"},
      {System(OsPlatform::kNt, 5, 0, 2195, " A "), "5.0.2195: A "},  // shown untrimmed
      {System(OsPlatform::kWindows9x, 4, 10, 0x040A07CE, " A "), "4.10.1998: A "},
      {System(OsPlatform::kOther, 6, 1, 0, "-18-amd64"), "6.1.0:-18-amd64"},
      {System(OsPlatform::kOther, 6, 1, 0, "%s%n"), "6.1.0:%s%n"},  // data, never a format
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsVersion(c.facts), c.expected);
  // Default facts give no text at all rather than 0.0.0.
  EXPECT_EQ(WindowsVersion(MachineFacts{}), "");
}

TEST(MemoryTextTest, WholeMegabytesRoundedUpAndGrouped) {
  struct Case {
    uint64_t bytes;
    char separator;
    const char* expected;
  };
  // Bytes are cut down to whole kilobytes, and those are rounded up to megabytes. For example,
  // 1'048'575 bytes is 1023 KB and so 1 MB, 1023 bytes is 0 KB and so 0 MB, and ~0ull is 2^54-1
  // KB, which rounds to 2^44 MB. The separator groups digits by thousands, and '\0' leaves them
  // ungrouped.
  const Case cases[] = {
      {1'048'575, ',', "1 MB"},  // just under one megabyte
      {1'048'576, ',', "1 MB"},
      {1'048'576 + 1023, ',', "1 MB"},  // below a whole kilobyte more: dropped
      {1'048'576 + 1024, ',', "2 MB"},
      {1023, ',', "0 MB"},
      {1024, ',', "1 MB"},
      {0, ',', "0 MB"},
      {1024ull << 20, ',', "1,024 MB"},
      {25'275'949'056, ',', "24,106 MB"},
      {25'275'949'056, ' ', "24 106 MB"},
      {25'275'949'056, '\0', "24106 MB"},
      {1'234'567ull << 20, '.', "1.234.567 MB"},
      {999ull << 20, ',', "999 MB"},
      {~0ull, ',', "17,592,186,044,416 MB"},
  };
  for (const Case& c : cases) {
    MachineFacts facts;
    facts.memory_bytes = c.bytes;
    facts.thousands_separator = c.separator;
    EXPECT_EQ(MemorySize(facts), c.expected) << c.bytes;
  }
  // With no memory size set the text is empty rather than "0 MB".
  EXPECT_EQ(MemorySize(MachineFacts{}), "");
}

TEST(MemoryTextTest, LoadInPerCent) {
  MachineFacts facts;
  // An unset load gives an empty text; a set one is the number followed by a percent sign.
  EXPECT_EQ(MemoryLoad(facts), "");
  facts.memory_load_percent = 37;
  EXPECT_EQ(MemoryLoad(facts), "37%");
  facts.memory_load_percent = 100;
  EXPECT_EQ(MemoryLoad(facts), "100%");
}

}  // namespace
}  // namespace grx::machine
