// Raw facts about the machine the program runs on: processor identification, counters,
// processor count, memory, operating-system name and version, the account, and the library
// version compiled in. The machine description of the session log builds its texts from
// these; nothing here formats for people.
//
// The processor facts exist on x86-64 only; elsewhere the identification reads as
// unavailable and the counters as 0. Texts from the system (which are UTF-8) are returned as
// Windows-1251 text, a character that has no Windows-1251 byte becoming "?".
//
// Thread-safety: every function may be called from any thread; none keeps state. The
// Parse... helpers are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace grx::platform {

// --- Processor -------------------------------------------------------------------------------

// Whether the processor speaks the x86 identification instruction at all (a build fact).
bool IsX86Processor();

// Whether the identification flag (bit 21 of the flags register) can be inverted: inverted
// and read back, then inverted again from its new value and read back; true only when it
// changed both times. The flags are restored afterwards. False off x86-64.
bool IdentificationFlagToggles();

// Whether the alignment-check flag (bit 18) can be inverted once. The flags are restored
// afterwards, and signals are held off meanwhile: with the flag set, a signal handler's
// unaligned access would fault. False off x86-64.
bool AlignmentCheckFlagToggles();

struct CpuIdRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// The identification instruction for one leaf (sub-leaf 0), without checking the highest
// leaf: callers check leaf 0 or 0x80000000 first. All zero off x86-64.
CpuIdRegisters CpuId(uint32_t leaf);

// The time-stamp counter; 0 off x86-64.
uint64_t ReadTimeStampCounter();

// A high-resolution counter that never runs backwards (CLOCK_MONOTONIC_RAW in nanoseconds),
// and its ticks per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Processors online; 1 when the system does not say.
uint32_t ProcessorCount();

// --- Memory ----------------------------------------------------------------------------------

struct MemoryStatus {
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
  uint32_t load_percent = 0;  // share of the total in use, 0..100
};

// Total physical memory from sysinfo(); available memory from MemAvailable of
// /proc/meminfo, or free plus buffer memory on kernels without it. Empty when sysinfo fails.
std::optional<MemoryStatus> ReadMemoryStatus();

// The per-cent load: (total - available) * 100 / total, truncated; 0 for a zero total,
// 100 when nothing is available.
uint32_t MemoryLoadPercent(uint64_t total_bytes, uint64_t available_bytes);

// MemAvailable of /proc/meminfo text, in bytes.
std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo);

// --- Operating system ------------------------------------------------------------------------

// PRETTY_NAME of /etc/os-release (or /usr/lib/os-release); empty when neither has one.
std::string OsPrettyName();

// One variable of os-release text: NAME=value lines, the value optionally in double or
// single quotes; inside double quotes a backslash escapes the next character. Comments
// and lines of other forms are skipped. Empty when the variable is missing.
std::string ParseOsReleaseValue(std::string_view os_release, std::string_view name);

// The kernel release as version numbers: the release "6.1.0-18-amd64" gives major 6, minor
// 1, build 0 and the rest "-18-amd64". Up to three numbers are taken from the start, each
// a run of decimal digits after the dot that follows the previous one; a number that is
// missing is 0, one too large for 32 bits is 4294967295. The rest is everything after the
// last number taken, unchanged.
struct KernelVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::string rest;

  friend bool operator==(const KernelVersion&, const KernelVersion&) = default;
};

// From uname(); empty when uname fails.
std::optional<KernelVersion> ReadKernelVersion();
KernelVersion ParseKernelRelease(std::string_view release);

// --- Account ---------------------------------------------------------------------------------

// The full name of the process's user (its real user id): the first comma-separated part of
// the passwd comment (GECOS) field, blanks trimmed, or the login name when that is empty.
// Empty when the user has no account entry.
std::string AccountFullName();
std::string GecosFullName(std::string_view gecos);

// --- Library ---------------------------------------------------------------------------------

struct LibraryVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
};

// The version numbers of this build, from the project version.
LibraryVersion CompiledLibraryVersion();

}  // namespace grx::platform
