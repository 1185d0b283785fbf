/*
 * Table tests for the processor rules, run without touching the real processor or clock. Each case
 * builds a CpuIdentification by hand with Cpu, optionally fills leaf 2 with Descriptor and the
 * brand with SetBrand, and passes it through Name. Name wraps it in MachineFacts with a processor
 * count and calls ProcessorName. Other tests call L2CacheCode, ProcessorFamily, ProcessorModel,
 * SpeedFromCounts, CanMeasureSpeed and ProcessorSpeedText directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coding/machine_rules.h"

namespace grx::machine {
namespace {

// Feature flags placed in cpu.features: MMX decides several Intel and Cyrix names, and the
// time-stamp counter flag is what CanMeasureSpeed requires.
constexpr uint32_t kMmx = 1u << 23;
constexpr uint32_t kTsc = 1u << 4;

// A processor with identification, leaf 2 and the given vendor, family, model and flags.
CpuIdentification Cpu(const char* vendor, uint32_t family, uint32_t model, uint32_t features = 0,
                      std::array<uint32_t, 4> leaf2 = {}) {
  CpuIdentification cpu;
  cpu.available = true;
  // Two is the least that lets leaf 2 be read; L2CacheCode reports 0 once this drops to 1.
  cpu.max_basic_leaf = 2;
  // Copies at most 12 characters and adds no terminating zero, so the vendor is compared as a
  // fixed 12-byte field.
  std::memcpy(cpu.vendor.data(), vendor, std::min<std::size_t>(std::strlen(vendor), 12));
  // Family sits in bits 8 to 11 and model in bits 4 to 7: family 6, model 5 gives 0x600 | 0x50 |
  // 0x3 = 0x653.
  cpu.signature = (family << 8) | (model << 4) | 0x3;  // stepping 3
  cpu.features = features;
  cpu.leaf2 = leaf2;
  return cpu;
}

// Leaf 2 with one descriptor byte in the second byte of EAX (its first is the count).
std::array<uint32_t, 4> Descriptor(uint32_t byte) { return {0x01 | (byte << 8), 0, 0, 0}; }

// The default count of 1 adds no prefix to the name.
std::string Name(const CpuIdentification& cpu, uint32_t processors = 1) {
  MachineFacts facts;
  facts.cpu = cpu;
  facts.processor_count = processors;
  return ProcessorName(facts);
}

void SetBrand(CpuIdentification& cpu, std::string_view brand) {
  // Cleared first so a shorter brand leaves no characters of an earlier one; a text of the full
  // array length gets no terminating zero.
  cpu.brand = {};
  std::memcpy(cpu.brand.data(), brand.data(), std::min(brand.size(), cpu.brand.size()));
}

// For Intel family 6 models 5 to 15 the name also turns on the cache code from leaf 2, so model 5
// reads Celeron, Pentium II or Pentium II Xeon by descriptor. Known vendors outside their rules
// give Unknown plus the vendor, while Intel family 6 models without a rule and unrecognised
// vendors give plain Unknown.
TEST(ProcessorClassTest, EveryVendorFamilyAndModelRule) {
  struct Case {
    const char* vendor;
    uint32_t family, model, features;
    std::array<uint32_t, 4> leaf2;
    const char* expected;
  };
  const Case cases[] = {
      {"AuthenticAMD", 4, 9, 0, {}, "Am486/Am5x86"},
      {"AuthenticAMD", 5, 0, 0, {}, "AMD-K5 (Model 0)"},
      {"AuthenticAMD", 5, 5, 0, {}, "AMD-K5 (Model 5)"},
      {"AuthenticAMD", 5, 6, 0, {}, "AMD-K6 (Model 6)"},
      {"AuthenticAMD", 5, 7, 0, {}, "AMD-K6 (Model 7)"},
      {"AuthenticAMD", 5, 8, 0, {}, "AMD-K6-2"},
      {"AuthenticAMD", 5, 13, 0, {}, "AMD-K6-II+"},
      {"AuthenticAMD", 5, 9, 0, {}, "AMD-K6-III"},
      {"AuthenticAMD", 5, 12, 0, {}, "AMD-K6-III"},
      {"AuthenticAMD", 5, 14, 0, {}, "AMD-K6-III"},
      {"AuthenticAMD", 5, 15, 0, {}, "AMD-K6-III"},
      {"AuthenticAMD", 6, 4, 0, {}, "AMD Athlon (Model 4)"},
      {"AuthenticAMD", 15, 1, 0, {}, "Unknown AMD"},
      {"GenuineIntel", 4, 1, 0, {}, "Intel 486DX"},
      {"GenuineIntel", 5, 2, 0, {}, "Intel Pentium"},
      {"GenuineIntel", 5, 4, kMmx, {}, "Intel Pentium MMX"},
      {"GenuineIntel", 6, 1, 0, {}, "Intel Pentium Pro"},
      {"GenuineIntel", 6, 3, kMmx, {}, "Intel Pentium II"},
      {"GenuineIntel", 6, 5, kMmx, Descriptor(0x40), "Intel Celeron"},  // 0x40: no second-level cache
      {"GenuineIntel", 6, 5, kMmx, Descriptor(0x43), "Intel Pentium II"},
      {"GenuineIntel", 6, 5, kMmx, Descriptor(0x44), "Intel Pentium II Xeon"},
      {"GenuineIntel", 6, 6, kMmx, Descriptor(0x45), "Intel Celeron"},
      {"GenuineIntel", 6, 7, kMmx, Descriptor(0x43), "Intel Pentium III"},
      {"GenuineIntel", 6, 15, kMmx, Descriptor(0x44), "Intel Pentium III Xeon"},
      {"GenuineIntel", 6, 0, kMmx, {}, "Unknown"},
      {"GenuineIntel", 6, 4, kMmx, {}, "Unknown"},
      {"GenuineIntel", 15, 2, kMmx, {}, "Intel Pentium 4"},
      {"GenuineIntel", 7, 0, 0, {}, "Unknown Intel"},
      {"CyrixInstead", 4, 4, 0, {}, "Cyrix MediaGX"},
      {"CyrixInstead", 4, 5, 0, {}, "Unknown Cyrix"},
      {"CyrixInstead", 5, 2, 0, {}, "Cyrix 6x86"},
      {"CyrixInstead", 5, 4, kMmx, {}, "Cyrix GXm"},
      {"CyrixInstead", 5, 4, 0, {}, "Unknown Cyrix"},
      {"CyrixInstead", 6, 0, kMmx, {}, "Cyrix 6x86MX"},
      {"CyrixInstead", 6, 0, 0, {}, "Unknown Cyrix"},
      {"RiseRiseRise", 5, 0, kMmx, {}, "Unknown Rise"},
      {"CentaurHauls", 6, 9, kMmx, {}, "Unknown IDT WinChip"},
      {"GenuineTMx86", 5, 4, kMmx, {}, "Unknown"},
      {"genuineintel", 6, 3, kMmx, {}, "Unknown"},  // the vendor compares exactly
  };
  for (const Case& c : cases)
    EXPECT_EQ(Name(Cpu(c.vendor, c.family, c.model, c.features, c.leaf2)), c.expected)
        << c.vendor << " family " << c.family << " model " << c.model;
}

// Without identification the name comes from whether the alignment-check flag could be toggled,
// and the count prefix still applies to this fallback.
TEST(ProcessorClassTest, WithoutIdentificationTheAlignmentFlagTellsA486) {
  CpuIdentification cpu;
  cpu.alignment_check_toggles = true;
  EXPECT_EQ(Name(cpu), "80486");
  cpu.alignment_check_toggles = false;
  EXPECT_EQ(Name(cpu, 2), "Dual 80386");
}

// Setting every extended family bit (20 to 27) and extended model bit (16 to 19) changes neither
// result, so only bits 8 to 11 and 4 to 7 are read.
TEST(ProcessorClassTest, ExtendedFamilyAndModelBitsAreNotUsed) {
  CpuIdentification cpu = Cpu("GenuineIntel", 6, 5, kMmx, Descriptor(0x44));
  cpu.signature |= 0x0FF00000 | 0x000F0000;  // extended family and model
  EXPECT_EQ(ProcessorFamily(cpu), 6u);
  EXPECT_EQ(ProcessorModel(cpu), 5u);
  EXPECT_EQ(Name(cpu), "Intel Pentium II Xeon");
}

// The expected value is the low hex digit of the first accepted descriptor byte. The scan runs
// over EAX from its second byte upward, then over EBX, ECX and EDX, each from its lowest byte.
// 0x7F and 0x80 are passed over and the scan goes on, 0x85 is taken as 5, and when nothing is
// taken the result is 0.
TEST(L2CacheCodeTest, ScansDescriptorBytesInOrder) {
  struct Case {
    std::array<uint32_t, 4> leaf2;
    int expected;
  };
  const Case cases[] = {
      {{0x00000044, 0, 0, 0}, 0},           // the low byte of EAX is the count, not a descriptor
      {{0x00004401, 0, 0, 0}, 4},           //
      {{0x44000001, 0, 0, 0}, 4},           // highest byte of EAX
      {{0x00000001, 0x00000042, 0, 0}, 2},  // lowest byte of EBX
      {{0x43000001, 0x00000042, 0, 0}, 3},  // EAX before EBX
      {{0x00000001, 0x41000042, 0, 0}, 2},  // lowest byte first
      {{0x00000001, 0, 0, 0x00000045}, 5},  // EDX last
      {{0x4046FF01, 0x3B2C0D00, 0x4700, 0}, 0},  // 0x40, 0x46, 0x47, 0xFF: low bits 0, 6, 7; <0x40 never
      {{0x00007F01, 0x80000043, 0, 0}, 3},  // bit 31 would mark EBX invalid; it is not looked at
      {{0x00000001, 0x00800000, 0x00000085, 0}, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(L2CacheCode(Cpu("GenuineIntel", 6, 5, kMmx, c.leaf2)), c.expected)
        << std::hex << c.leaf2[0] << " " << c.leaf2[1] << " " << c.leaf2[2] << " " << c.leaf2[3];
  }
  CpuIdentification no_leaf2 = Cpu("GenuineIntel", 6, 5, kMmx, Descriptor(0x44));
  // With max_basic_leaf below 2 the descriptors are ignored and the code is 0, so model 5 is then
  // named as a Celeron.
  no_leaf2.max_basic_leaf = 1;
  EXPECT_EQ(L2CacheCode(no_leaf2), 0);
  EXPECT_EQ(Name(no_leaf2), "Intel Celeron");
  CpuIdentification unavailable = Cpu("GenuineIntel", 6, 5, kMmx, Descriptor(0x44));
  unavailable.available = false;
  EXPECT_EQ(L2CacheCode(unavailable), 0);
}

// Counts 0 and 1 add nothing, 2 adds Dual, and 3 or more add the number and an x.
TEST(ProcessorNameTest, ProcessorCountPrefixOnTheClassText) {
  const CpuIdentification cpu = Cpu("GenuineIntel", 6, 7, kMmx, Descriptor(0x43));
  EXPECT_EQ(Name(cpu, 0), "Intel Pentium III");
  EXPECT_EQ(Name(cpu, 1), "Intel Pentium III");
  EXPECT_EQ(Name(cpu, 2), "Dual Intel Pentium III");
  EXPECT_EQ(Name(cpu, 3), "3 x Intel Pentium III");
  EXPECT_EQ(Name(cpu, 8), "8 x Intel Pentium III");
}

// For non-Intel vendors a non-empty brand is returned as stored, up to its first zero or all 48
// bytes, replacing both the table name and the count prefix; an Intel brand is ignored.
TEST(ProcessorNameTest, BrandStringNamesAllButIntelWithoutPrefix) {
  CpuIdentification amd = Cpu("AuthenticAMD", 6, 4);
  SetBrand(amd, "  AMD Athlon(tm) Processor");
  EXPECT_EQ(Name(amd, 8), "  AMD Athlon(tm) Processor");  // leading blanks kept, no prefix

  SetBrand(amd, std::string(48, 'x'));  // no terminating zero: all 48 characters
  EXPECT_EQ(Name(amd), std::string(48, 'x'));

  SetBrand(amd, std::string_view("AMD\0hidden", 10));
  EXPECT_EQ(Name(amd), "AMD");

  SetBrand(amd, "");  // an empty brand falls back to the table, prefix included
  EXPECT_EQ(Name(amd, 2), "Dual AMD Athlon (Model 4)");

  SetBrand(amd, "AMD Athlon");
  // With max_basic_leaf 0 the brand is no longer used even though it is set, and the table name
  // returns.
  amd.max_basic_leaf = 0;
  EXPECT_EQ(Name(amd), "AMD Athlon (Model 4)");

  CpuIdentification intel = Cpu("GenuineIntel", 6, 7, kMmx, Descriptor(0x43));
  SetBrand(intel, "Intel(R) Pentium(R) III CPU");
  EXPECT_EQ(Name(intel, 2), "Dual Intel Pentium III");

  CpuIdentification other_architecture = amd;
  // A processor not marked x86 yields an empty name even with a brand and a table entry.
  other_architecture.x86 = false;
  EXPECT_EQ(Name(other_architecture), "");
}

// Expected megahertz is TSC ticks times counter frequency over counter ticks, divided by a million
// and rounded half to even. 2,400,000 ticks over 1,000,000 counts of a 1 GHz counter is 1 ms,
// giving 2400, and 4193 ticks over 2 counts at 1 MHz is 2096.5, giving 2096. Backward or stalled
// readings, a zero frequency or a result past 32 bits give -1.
TEST(ProcessorSpeedTest, FromCounterReadings) {
  struct Case {
    uint64_t tsc_start, tsc_end;
    int64_t counter_start, counter_end, frequency;
    int32_t expected;
  };
  const Case cases[] = {
      {1000, 1000 + 2'400'000, 500, 500 + 1'000'000, 1'000'000'000, 2400},  // 2.4 GHz over 1 ms
      {0, 2'096'025, 0, 1'000'000, 1'000'000'000, 2096},
      {0, 4193, 0, 2, 1'000'000, 2096},  // 2096.5 exactly: a tie goes to the even neighbour
      {0, 4195, 0, 2, 1'000'000, 2098},  // 2097.5
      {0, 2'096'501, 0, 1'000'000, 1'000'000'000, 2097},
      {0, 2'400'000, 0, 1193, 1'193'182, 2400},  // another counter frequency
      {5000, 4000, 0, 1'000'000, 1'000'000'000, -1},  // the time-stamp counter ran backwards
      {0, 1000, 7, 7, 1'000'000'000, -1},              // the counter did not advance
      {0, 1000, 0, 10, 0, -1},
      {0, uint64_t{1} << 62, 0, 1, 1'000'000'000, -1},  // beyond 32 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpeedFromCounts(c.tsc_start, c.tsc_end, c.counter_start, c.counter_end, c.frequency), c.expected)
        << c.tsc_end - c.tsc_start;
}

TEST(ProcessorSpeedTest, MeasurableOnlyWithIdentificationAndTimeStampCounter) {
  // Needs both available identification and the time-stamp counter flag; MMX alone is not enough.
  EXPECT_TRUE(CanMeasureSpeed(Cpu("AuthenticAMD", 6, 4, kTsc)));
  EXPECT_FALSE(CanMeasureSpeed(Cpu("AuthenticAMD", 6, 4, kMmx)));
  CpuIdentification unavailable = Cpu("AuthenticAMD", 6, 4, kTsc);
  unavailable.available = false;
  EXPECT_FALSE(CanMeasureSpeed(unavailable));
}

// Up to 999 the text is whole megahertz. From 1000 the value is rounded half up to three
// significant digits and shown in gigahertz with two decimals and the given separator: 2096
// becomes 2.10, 12345 becomes 12.30 and 9995 becomes 10.00. Zero and negative speeds give an empty
// text.
TEST(ProcessorSpeedTest, TextInMegahertzOrGigahertz) {
  struct Case {
    int32_t mhz;
    char decimal_separator;
    const char* expected;
  };
  const Case cases[] = {
      {-1, '.', ""},           {0, '.', ""},
      {1, '.', "1 MHz"},       {999, '.', "999 MHz"},
      {1000, '.', "1.00 GHz"}, {1800, '.', "1.80 GHz"},
      {2400, ',', "2,40 GHz"}, {2096, '.', "2.10 GHz"},
      {2445, '.', "2.45 GHz"},  // half up, in decimal
      {2444, '.', "2.44 GHz"}, {9995, '.', "10.00 GHz"},
      {12345, '.', "12.30 GHz"},  // three significant digits
      {123456, '.', "123.00 GHz"},
  };
  for (const Case& c : cases) {
    MachineFacts facts;
    facts.speed_mhz = c.mhz;
    facts.decimal_separator = c.decimal_separator;
    EXPECT_EQ(ProcessorSpeedText(facts), c.expected) << c.mhz;
  }
}

}  // namespace
}  // namespace grx::machine
