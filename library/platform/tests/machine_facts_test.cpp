/*
 * Tests the machine-facts helpers in two layers. The pure parsers and the load arithmetic get
 * fixed inputs and exact expected results. The ThisMachine tests call the live readers and only
 * check that each fact is present and plausible. The processor test branches on IsX86Processor, so
 * on other architectures it checks that the x86-only probes report nothing.
 */
#include "platform/machine_facts.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>

namespace grx::platform {
namespace {

// Up to three dot-separated numbers are read, and missing ones become 0. Everything from the first
// character that breaks the pattern is kept verbatim as the rest, so "6.x.1" stops after 6 and
// keeps ".x.1". A number too big for 32 bits saturates at 4294967295.
TEST(KernelReleaseTest, NumbersAndRest) {
  struct Case {
    const char* release;
    KernelVersion expected;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", {6, 1, 0, "-18-amd64"}},
      {"5.15.0", {5, 15, 0, ""}},
      {"6.8", {6, 8, 0, ""}},
      {"6.8-rc1", {6, 8, 0, "-rc1"}},
      {"4.19.0.1+", {4, 19, 0, ".1+"}},  // three numbers at most
      {"6.", {6, 0, 0, "."}},
      {"6.x.1", {6, 0, 0, ".x.1"}},
      {"99999999999.1.2", {4294967295u, 1, 2, ""}},
      {"", {0, 0, 0, ""}},
      {"linux", {0, 0, 0, "linux"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKernelRelease(c.release), c.expected) << c.release;
}

// Each line exercises one rule: a commented line, double and single quotes, backslash escapes,
// surrounding blanks with a CRLF ending, and an unterminated quote.
TEST(OsReleaseTest, ReadsShellStyleValues) {
  const std::string text =
      "# PRETTY_NAME=\"commented out\"\n"
      "NAME=\"Debian GNU/Linux\"\n"
      "PRETTY_NAME=\"Debian \\\"GNU\\\" \\\\Linux 12\"\n"
      "ID=debian\n"
      "VERSION='12 (bookworm)'\n"
      "  VERSION_ID=12  \r\n"
      "OPEN=\"no closing quote\n";
  EXPECT_EQ(ParseOsReleaseValue(text, "PRETTY_NAME"), "Debian \"GNU\" \\Linux 12");
  EXPECT_EQ(ParseOsReleaseValue(text, "ID"), "debian");
  EXPECT_EQ(ParseOsReleaseValue(text, "VERSION"), "12 (bookworm)");
  EXPECT_EQ(ParseOsReleaseValue(text, "VERSION_ID"), "12");
  EXPECT_EQ(ParseOsReleaseValue(text, "OPEN"), "no closing quote");
  // A key must match a whole name at the start of a line, so "NAME=" inside "PRETTY_NAME=" does
  // not count.
  EXPECT_EQ(ParseOsReleaseValue(text, "NAME"), "Debian GNU/Linux");  // not PRETTY_NAME's tail
  EXPECT_EQ(ParseOsReleaseValue(text, "MISSING"), "");
}

// The value is given in kB and returned in bytes, so 24324636 kB becomes 24324636 * 1024. A
// missing line, a non-number or an overflowing value yields nullopt.
TEST(MemoryFactsTest, AvailableMemoryFromMeminfo) {
  EXPECT_EQ(ParseMemAvailable("MemTotal:       24683544 kB\nMemFree:  1 kB\nMemAvailable:   24324636 kB\n"),
            uint64_t{24324636} * 1024);
  EXPECT_EQ(ParseMemAvailable("MemTotal: 1 kB\n"), std::nullopt);  // kernels before 3.14
  EXPECT_EQ(ParseMemAvailable("MemAvailable: junk\n"), std::nullopt);
  EXPECT_EQ(ParseMemAvailable("MemAvailable: 99999999999999999999 kB\n"), std::nullopt);
}

// The used share is rounded down: 630 available of 1000 leaves 370 used, which is 37, and 621
// leaves 379, still 37. More available than total gives 0, and a zero total gives 0 instead of a
// division by zero.
TEST(MemoryFactsTest, LoadIsTheUsedShareTruncated) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(MemoryLoadPercent(1000, 630), 37u);
  EXPECT_EQ(MemoryLoadPercent(1000, 621), 37u);
  EXPECT_EQ(MemoryLoadPercent(1000, 0), 100u);
  EXPECT_EQ(MemoryLoadPercent(1000, 1000), 0u);
  EXPECT_EQ(MemoryLoadPercent(1000, 5000), 0u);
  EXPECT_EQ(MemoryLoadPercent(0, 0), 0u);
  // At the uint64 maximum, used * 100 cannot be formed in 64 bits, so getting 50 shows the
  // computation avoids that product.
  EXPECT_EQ(MemoryLoadPercent(kMax, kMax / 2), 50u);  // no overflow of used * 100
}

// Only the text before the first comma is taken, with surrounding blanks trimmed.
TEST(AccountTest, FullNameIsTheFirstGecosField) {
  EXPECT_EQ(GecosFullName("Ivan Petrov,Room 1,+7 495,"), "Ivan Petrov");
  EXPECT_EQ(GecosFullName("  Ivan  "), "Ivan");
  EXPECT_EQ(GecosFullName(",Room 1"), "");
  EXPECT_EQ(GecosFullName(""), "");
}

// The real machine: the facts must be there and plausible.
TEST(ThisMachineTest, ProcessorFacts) {
  EXPECT_GE(ProcessorCount(), 1u);
  const int64_t counter = PerformanceCounter();
  EXPECT_GT(PerformanceCounter(), counter);
  EXPECT_EQ(PerformanceFrequency(), 1'000'000'000);
  if (!IsX86Processor()) {
    EXPECT_FALSE(IdentificationFlagToggles());
    EXPECT_EQ(ReadTimeStampCounter(), 0u);
    return;
  }
  // Every x86-64 processor has the identification instruction and the alignment flag.
  EXPECT_TRUE(IdentificationFlagToggles());
  EXPECT_TRUE(AlignmentCheckFlagToggles());
  const CpuIdRegisters leaf0 = CpuId(0);
  EXPECT_GE(leaf0.eax, 1u);
  EXPECT_NE(leaf0.ebx, 0u);
  const uint64_t tsc = ReadTimeStampCounter();
  EXPECT_GT(ReadTimeStampCounter(), tsc);
  // The flag tests restored the flags: an unaligned access still works.
  alignas(8) const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t value = 0;
  std::memcpy(&value, bytes + 1, sizeof value);
  // On little-endian x86 the bytes 2, 3, 4, 5 read from offset 1 give 0x05040302.
  EXPECT_EQ(value, 0x05040302u);
}

TEST(ThisMachineTest, MemorySystemAndLibraryFacts) {
  const auto memory = ReadMemoryStatus();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(memory->total_bytes, 0u);
  EXPECT_LE(memory->available_bytes, memory->total_bytes);
  EXPECT_LE(memory->load_percent, 100u);
  const auto kernel = ReadKernelVersion();
  ASSERT_TRUE(kernel.has_value());
  EXPECT_GE(kernel->major, 2u);
  if (std::filesystem::exists("/etc/os-release")) {
    EXPECT_FALSE(OsPrettyName().empty());
  }
  // The full name is required only when the current uid has a passwd entry.
  if (getpwuid(getuid()) != nullptr) {
    EXPECT_FALSE(AccountFullName().empty());
  }
  const LibraryVersion version = CompiledLibraryVersion();
  EXPECT_EQ(version.major, 6);
  EXPECT_EQ(version.minor, 64);
}

}  // namespace
}  // namespace grx::platform
