// The rules that turn machine facts into the texts of the session log header: processor
// vendor, class, cache code and name, the clock and its text, the system's name and version,
// the memory size and load, the library version.
//
// Every function is a pure function of the facts it is given, so any processor or system can
// be tried on any machine; machine_description.cpp gathers the facts of the real one.
// Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine_facts.h"

namespace grx::machine {

// What the x86 identification instruction tells about the processor.
struct CpuIdentification {
  bool x86 = true;                       // false: a processor without x86 identification at all
  bool available = false;                // the identification flag can be inverted
  bool alignment_check_toggles = false;  // consulted only when identification is unavailable
  uint32_t max_basic_leaf = 0;           // EAX of leaf 0
  std::array<char, 12> vendor{};         // EBX, EDX, ECX of leaf 0
  uint32_t signature = 0;                // EAX of leaf 1
  uint32_t features = 0;                 // EDX of leaf 1
  std::array<uint32_t, 4> leaf2{};       // EAX, EBX, ECX, EDX of leaf 2
  std::array<char, 48> brand{};          // leaves 0x80000002..4; all zero when absent
};

// The system families whose naming rules differ. Linux and every other non-Windows system
// is kOther: its name is taken as the current-version values give it.
enum class OsPlatform { kWin32s, kWindows9x, kNt, kOther };

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::string service_pack;
};

struct MachineFacts {
  CpuIdentification cpu;
  uint32_t processor_count = 1;
  int32_t speed_mhz = -1;  // -1: not measured
  std::optional<uint64_t> memory_bytes;
  std::optional<uint32_t> memory_load_percent;
  OsPlatform os_platform = OsPlatform::kOther;
  std::optional<OsVersion> os_version;
  char thousands_separator = ',';  // '\0': no grouping
  char decimal_separator = '.';
};

// --- Processor -------------------------------------------------------------------------------

enum class Vendor : uint8_t { kUnknown = 0, kIntel = 1, kAmd = 2, kCyrix = 3, kRise = 4, kCentaur = 5 };

inline constexpr int kProcessorClassCount = 29;

// The class texts, indexed by ProcessorClass; "%d" stands for the model number.
std::string_view ProcessorClassText(int processor_class);

// Exact comparison of all twelve vendor characters.
Vendor ProcessorVendor(const CpuIdentification& cpu);
uint32_t ProcessorFamily(const CpuIdentification& cpu);  // bits 8..11 of the signature
uint32_t ProcessorModel(const CpuIdentification& cpu);   // bits 4..7 of the signature
bool HasMmx(const CpuIdentification& cpu);                // feature bit 23
bool HasTimeStampCounter(const CpuIdentification& cpu);   // feature bit 4

// The second-level cache code 0..5 of the first leaf-2 descriptor byte of at least 0x40
// whose low three bits are 1..5 (4 and more: at least one megabyte); 0 without leaf 2.
int L2CacheCode(const CpuIdentification& cpu);

// Index into the class texts.
int ProcessorClass(const CpuIdentification& cpu);

// The brand string for processors other than Intel's; else the class text with the model
// number, after "Dual " for two processors or "<count> x " for more. Empty off x86.
std::string ProcessorName(const MachineFacts& facts);

// Whether the clock can be measured: identification and a time-stamp counter.
bool CanMeasureSpeed(const CpuIdentification& cpu);

// Whole MHz from time-stamp and performance-counter readings taken around a busy loop,
// rounded to the nearest (ties to even); -1 when the readings cannot give a clock (counter
// not advancing, time-stamp counter running backwards, result beyond 32 bits).
int32_t SpeedFromCounts(uint64_t tsc_start, uint64_t tsc_end, int64_t counter_start, int64_t counter_end,
                        int64_t counter_frequency);

// "" below 1 MHz, "<n> MHz" below 1000, else GHz with three significant digits (rounded half
// up) written with two decimals after the locale's decimal separator: "2.40 GHz", "12.30 GHz".
std::string ProcessorSpeedText(const MachineFacts& facts);

// --- System ----------------------------------------------------------------------------------

// The registry key that holds the system's current-version values for the platform. Other
// systems use the NT form, the one the registry stand-in file is written in.
std::string_view CurrentVersionKey(OsPlatform platform);

// The product name from the current-version value read for it ("Version", else
// "ProductName") and the platform's defaults when that is empty.
std::string WindowsName(const MachineFacts& facts, std::string_view current_version_name);

// "major.minor.build" with the build taken modulo 65536, then ":" and the service-pack text
// as it is when that text holds more than blanks. Empty without version facts.
std::string WindowsVersion(const MachineFacts& facts);

// --- Memory and library ----------------------------------------------------------------------

// Whole megabytes, rounded up from whole kilobytes, grouped by the thousands separator,
// then " MB". Empty without the fact.
std::string MemorySize(const MachineFacts& facts);

// "<load>%". Empty without the fact.
std::string MemoryLoad(const MachineFacts& facts);

// "major.minor.release.build".
std::string LibraryVersionText(const platform::LibraryVersion& version);

}  // namespace grx::machine
