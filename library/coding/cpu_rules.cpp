// The processor half of the machine rules (the CpuId module): vendor, class, cache code,
// name and clock.
#include <cmath>
#include <cstring>
#include <limits>

#include "coding/machine_rules.h"
#include "platform/format.h"

namespace grx::machine {

namespace {

// Indexed by the value ProcessorClass returns. Entries 5, 6 and 10 carry "%d", which
// ClassTextWithModel replaces with the model number; ProcessorClassText guards the index.
constexpr std::array<std::string_view, kProcessorClassCount> kClassTexts = {
    "Unknown",                 // 0
    "80386",                   // 1
    "80486",                   // 2
    "Unknown AMD",             // 3
    "Am486/Am5x86",            // 4
    "AMD-K5 (Model %d)",       // 5
    "AMD-K6 (Model %d)",       // 6
    "AMD-K6-2",                // 7
    "AMD-K6-II+",              // 8
    "AMD-K6-III",              // 9
    "AMD Athlon (Model %d)",   // 10
    "Unknown Intel",           // 11
    "Intel 486DX",             // 12
    "Intel Pentium",           // 13
    "Intel Pentium MMX",       // 14
    "Intel Pentium Pro",       // 15
    "Intel Pentium II",        // 16
    "Intel Celeron",           // 17
    "Intel Pentium III",       // 18
    "Intel Pentium II Xeon",   // 19
    "Intel Pentium III Xeon",  // 20
    "Intel Pentium 4",         // 21
    "Unknown Cyrix",           // 22
    "Cyrix MediaGX",           // 23
    "Cyrix 6x86",              // 24
    "Cyrix GXm",               // 25
    "Cyrix 6x86MX",            // 26
    "Unknown Rise",            // 27
    "Unknown IDT WinChip",     // 28
};

// Family 4 maps to Am486/Am5x86, family 6 to Athlon, and any other family to 3 ("Unknown AMD").
// Family 5 splits by model: for example, model 9 falls through to 9 (K6-III).
int AmdClass(uint32_t family, uint32_t model) {
  switch (family) {
    case 4:
      return 4;
    case 5:
      if (model <= 5) return 5;
      if (model <= 7) return 6;
      if (model == 8) return 7;
      if (model == 13) return 8;
      return 9;  // 9 to 12, 14, 15
    case 6:
      return 10;
    default:
      return 3;
  }
}

// Family 5 splits on the MMX bit, family 15 is class 21, and any other family gives 11 ("Unknown
// Intel").
int IntelClass(const CpuIdentification& cpu, uint32_t family, uint32_t model) {
  switch (family) {
    case 4:
      return 12;
    case 5:
      return HasMmx(cpu) ? 14 : 13;
    case 6: {
      if (!HasMmx(cpu)) return 15;
      // The second-level cache tells the cut-down and the server parts of one model apart.
      switch (model) {
        case 3:
          return 16;
        case 5: {
          const int cache = L2CacheCode(cpu);
          // Cache code 0 (no qualifying leaf-2 descriptor) gives Celeron, and 4 or 5 gives Pentium
          // II Xeon. Anything else gives Pentium II; for example, code 3 gives 16.
          return cache == 0 ? 17 : cache >= 4 ? 19 : 16;
        }
        case 6:
          return 17;
        case 0:
        case 1:
        case 2:
        case 4:
          // These models fall back to class 0, the plain "Unknown", not to 11.
          return 0;
        default:  // 7 to 15
          return L2CacheCode(cpu) >= 4 ? 20 : 18;
      }
    }
    case 15:
      return 21;
    default:
      return 11;
  }
}

// The checks run in order, so family 5 model 2 gives 24 even with MMX.
int CyrixClass(const CpuIdentification& cpu, uint32_t family, uint32_t model) {
  if (family == 4 && model == 4) return 23;
  if (family == 5 && model == 2) return 24;
  if (family == 5 && HasMmx(cpu)) return 25;
  if (family == 6 && HasMmx(cpu)) return 26;
  return 22;
}

// The class text with its "%d" replaced by the model number.
std::string ClassTextWithModel(int processor_class, uint32_t model) {
  std::string text(ProcessorClassText(processor_class));
  // Only the first "%d" is replaced, and texts without one come back unchanged; for example, class
  // 5 with model 2 gives "AMD-K5 (Model 2)".
  if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(model));
  return text;
}

// A count of 0 or 1 gives no prefix; 4 gives "4 x ".
std::string ProcessorCountPrefix(uint32_t count) {
  if (count == 2) return "Dual ";
  if (count > 2) return Format("%u x ", count);
  return {};
}

// Ties go to the even neighbour; done by hand so that a host program's rounding mode
// cannot change the result.
long double RoundHalfEven(long double value) {
  // For example, 2.5 has fraction exactly 0.5 and an even floor 2, so it gives 2. By the same rule
  // 3.5 gives 4, and 2.6 gives 3.
  const long double floor = std::floor(value);
  const long double fraction = value - floor;
  if (fraction > 0.5L) return floor + 1;
  if (fraction < 0.5L) return floor;
  return std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
}

}  // namespace

std::string_view ProcessorClassText(int processor_class) {
  // Negative or too-large classes read as "Unknown" instead of indexing past the table.
  if (processor_class < 0 || processor_class >= kProcessorClassCount) return kClassTexts[0];
  return kClassTexts[static_cast<std::size_t>(processor_class)];
}

Vendor ProcessorVendor(const CpuIdentification& cpu) {
  // All twelve bytes are compared with no terminator. The all-zero vendor left when identification
  // is unavailable matches none and gives kUnknown.
  const std::string_view vendor(cpu.vendor.data(), cpu.vendor.size());
  if (vendor == "GenuineIntel") return Vendor::kIntel;
  if (vendor == "AuthenticAMD") return Vendor::kAmd;
  if (vendor == "CyrixInstead") return Vendor::kCyrix;
  if (vendor == "RiseRiseRise") return Vendor::kRise;
  if (vendor == "CentaurHauls") return Vendor::kCentaur;
  return Vendor::kUnknown;
}

// Only the four base bits are read, so the family is at most 15. For example, signature 0x683
// gives family 6 and model 8.
uint32_t ProcessorFamily(const CpuIdentification& cpu) { return (cpu.signature >> 8) & 0xF; }
uint32_t ProcessorModel(const CpuIdentification& cpu) { return (cpu.signature >> 4) & 0xF; }
bool HasMmx(const CpuIdentification& cpu) { return (cpu.features >> 23) & 1; }
bool HasTimeStampCounter(const CpuIdentification& cpu) { return (cpu.features >> 4) & 1; }

int L2CacheCode(const CpuIdentification& cpu) {
  // Leaf 2 is never read on these processors, so its zeros must not be scanned.
  if (!cpu.available || cpu.max_basic_leaf < 2) return 0;
  // The low byte of EAX is the iteration count, not a descriptor.
  const std::array<uint32_t, 4> registers = {cpu.leaf2[0] >> 8, cpu.leaf2[1], cpu.leaf2[2], cpu.leaf2[3]};
  for (const uint32_t value : registers) {
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t descriptor = (value >> shift) & 0xFF;
      const uint32_t code = descriptor & 7;
      // The first match in register order wins. For example, 0x43 gives code 3, while 0x0C is
      // skipped because it is below 0x40 even though its low bits are 4.
      if (descriptor >= 0x40 && code >= 1 && code <= 5) return static_cast<int>(code);
    }
  }
  return 0;
}

// Without identification the result is 2 or 1; with it, the vendor picks the table. Unknown
// vendors give 0.
int ProcessorClass(const CpuIdentification& cpu) {
  // Before the identification instruction, only the 486 could toggle the alignment flag.
  if (!cpu.available) return cpu.alignment_check_toggles ? 2 : 1;
  const uint32_t family = ProcessorFamily(cpu);
  const uint32_t model = ProcessorModel(cpu);
  switch (ProcessorVendor(cpu)) {
    case Vendor::kAmd:
      return AmdClass(family, model);
    case Vendor::kIntel:
      return IntelClass(cpu, family, model);
    case Vendor::kCyrix:
      return CyrixClass(cpu, family, model);
    case Vendor::kRise:
      return 27;
    case Vendor::kCentaur:
      return 28;
    case Vendor::kUnknown:
      break;
  }
  return 0;
}

std::string ProcessorName(const MachineFacts& facts) {
  const CpuIdentification& cpu = facts.cpu;
  if (!cpu.x86) return {};
  // Processors other than Intel's are named by their own brand string, as it stands; Intel's
  // by the class table with the processor count.
  if (cpu.available && cpu.max_basic_leaf >= 1 && ProcessorVendor(cpu) != Vendor::kIntel) {
    // The brand runs to its first zero byte, or all 48 bytes if there is none. An all-zero brand
    // is empty and falls through to the class text.
    std::string brand(cpu.brand.data(), strnlen(cpu.brand.data(), cpu.brand.size()));
    if (!brand.empty()) return brand;
  }
  // Intel, processors without identification, and brandless processors land here. For example, two
  // processors of class 18 give "Dual Intel Pentium III".
  return ProcessorCountPrefix(facts.processor_count) + ClassTextWithModel(ProcessorClass(cpu), ProcessorModel(cpu));
}

bool CanMeasureSpeed(const CpuIdentification& cpu) { return cpu.x86 && cpu.available && HasTimeStampCounter(cpu); }

int32_t SpeedFromCounts(uint64_t tsc_start, uint64_t tsc_end, int64_t counter_start, int64_t counter_end,
                        int64_t counter_frequency) {
  // These are rejected before any division: a counter that did not advance, a time-stamp counter
  // that went backwards, or a frequency of 0 or less.
  if (tsc_end < tsc_start || counter_end <= counter_start || counter_frequency <= 0) return -1;
  const auto cycles = static_cast<long double>(tsc_end - tsc_start);
  const auto ticks = static_cast<long double>(counter_end) - static_cast<long double>(counter_start);
  // For example, 3,000,000 cycles over 10,000 ticks of a 10,000,000 Hz counter gives 300 cycles
  // per tick times 10 MHz, which is 3000.
  const long double mhz = RoundHalfEven(cycles / ticks * static_cast<long double>(counter_frequency) / 1'000'000.0L);
  // Values above INT32_MAX give -1 before the narrowing cast.
  if (!(mhz <= static_cast<long double>(std::numeric_limits<int32_t>::max()))) return -1;
  return static_cast<int32_t>(mhz);
}

std::string ProcessorSpeedText(const MachineFacts& facts) {
  const int64_t mhz = facts.speed_mhz;
  // An unmeasured speed of -1, or 0, gives empty.
  if (mhz < 1) return {};
  if (mhz < 1000) return Format("%d MHz", static_cast<int>(mhz));
  // Three significant digits of mhz / 1000, rounded in decimal so that 2445 gives 2.45
  // (binary floating point would hold 2.445 as 2.4449... and round it down).
  int64_t unit = 10;
  while (mhz / unit >= 1000) unit *= 10;
  // The unit is the power of ten that leaves three digits. For 2445 the unit is 10: (2445+5)/10 =
  // 245, then 245*10/10 = 245, so the text is "2.45 GHz". For 12345 the unit is 100: 123*100/10 =
  // 1230, giving "12.30 GHz".
  const int64_t hundredths = (mhz + unit / 2) / unit * unit / 10;
  // A zero separator falls back to '.'.
  const char separator = facts.decimal_separator != '\0' ? facts.decimal_separator : '.';
  return Format("%lld%c%02lld GHz", static_cast<long long>(hundredths / 100), separator,
                static_cast<long long>(hundredths % 100));
}

}  // namespace grx::machine
