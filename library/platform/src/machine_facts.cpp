/*
 * Gathers facts about the machine, the system and the running account. These are processor flag
 * tests, CPUID and counters on x86-64 with fixed fallbacks elsewhere, memory totals and load, the
 * system's display name, the kernel release split into numbers, the account's full name and the
 * library version fixed at build time. Small parsers work on text from /proc, /etc and the passwd
 * database, and the readers feed them. System calls are wrapped so that errno is saved and
 * restored, and the text the readers return is converted from UTF-8 to Windows-1251.
 */
#include "platform/machine_facts.h"

#include <pwd.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/win1251.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#if !defined(GRX_VERSION_MAJOR) || !defined(GRX_VERSION_MINOR) || !defined(GRX_VERSION_PATCH) || \
    !defined(GRX_VERSION_TWEAK)
#error "the build sets GRX_VERSION_MAJOR/MINOR/PATCH/TWEAK from the project version"
#endif

namespace grx::platform {

namespace {

#if defined(__x86_64__)
// Bit 21 of RFLAGS is the ID flag and bit 18 is the alignment-check flag.
constexpr uint64_t kIdentificationFlag = uint64_t{1} << 21;
constexpr uint64_t kAlignmentCheckFlag = uint64_t{1} << 18;

// The flags register as read, after inverting `mask` once, and after inverting it again
// from the value read back. The original flags are restored before the block ends.
struct FlagReadings {
  uint64_t original;
  uint64_t once;
  uint64_t twice;
};

// The original flags are pushed back last, so the caller's flags are as before when the block
// ends. The outputs are early-clobber, so none of them shares the register that holds the mask.
FlagReadings InvertFlagTwice(uint64_t mask) {
  uint64_t original = 0;
  uint64_t once = 0;
  uint64_t twice = 0;
  // The pushes would overwrite the 128-byte red zone below the stack pointer, where the
  // compiler may keep locals of this function, so the block steps over it first.
  __asm__ __volatile__(
      "lea -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor %3, %1\n\t"
      "push %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "pop %1\n\t"
      "mov %1, %2\n\t"
      "xor %3, %2\n\t"
      "push %2\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "pop %2\n\t"
      "push %0\n\t"
      "popfq\n\t"
      "lea 128(%%rsp), %%rsp\n\t"
      : "=&r"(original), "=&r"(once), "=&r"(twice)
      : "r"(mask)
      : "cc", "memory");
  return {original, once, twice};
}

// Holds off every signal that can be held off for the life of the object.
class SignalsHeld {
 public:
  // If blocking fails, held_ stays false and the destructor restores nothing.
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    held_ = pthread_sigmask(SIG_BLOCK, &all, &previous_) == 0;
  }
  ~SignalsHeld() {
    if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
  bool held_ = false;
};
#endif

// Stops reading once 1 MiB has been gathered. A file that cannot be opened yields an empty string,
// which callers treat as absent.
std::string ReadSmallFile(const char* path) {
  constexpr std::size_t kMaxBytes = 1u << 20;
  const int saved_errno = errno;
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char buffer[4096];
  while (in && bytes.size() < kMaxBytes) {
    in.read(buffer, sizeof buffer);
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  errno = saved_errno;
  return bytes;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits from text[pos]; saturates at the largest 32-bit value. Advances pos.
uint32_t ParseDigits(std::string_view text, std::size_t& pos) {
  // Example: "99999999999" saturates to 4294967295 and leaves pos after the last digit.
  uint64_t value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    if (value > std::numeric_limits<uint32_t>::max()) value = std::numeric_limits<uint32_t>::max();
    ++pos;
  }
  return static_cast<uint32_t>(value);
}

// Runs `use` with the passwd entry of the process's user; false when there is none.
template <typename Use>
bool WithOwnAccount(Use use) {
  const int saved_errno = errno;
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // Uses 16384 bytes when the system gives no hint; the loop below doubles the buffer up to 1 MiB.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int result = 0;
  // The hint may be too small for a long entry; ERANGE asks for a larger buffer.
  while ((result = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  errno = saved_errno;
  // getpwuid_r reports a missing entry as success with found null, so both cases are checked.
  if (result != 0 || found == nullptr) return false;
  use(*found);
  return true;
}

}  // namespace

// --- Processor -------------------------------------------------------------------------------

bool IsX86Processor() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

bool IdentificationFlagToggles() {
#if defined(__x86_64__)
  const FlagReadings r = InvertFlagTwice(kIdentificationFlag);
  // The bit must change on the first inversion and change back on the second; a bit that can be
  // set once but not cleared again does not count.
  return ((r.original ^ r.once) & kIdentificationFlag) != 0 && ((r.once ^ r.twice) & kIdentificationFlag) != 0;
#else
  return false;
#endif
}

bool AlignmentCheckFlagToggles() {
#if defined(__x86_64__)
  // Signals stay blocked while the flag is inverted, so no handler runs on this thread until the
  // original flags are back.
  const SignalsHeld hold;
  const FlagReadings r = InvertFlagTwice(kAlignmentCheckFlag);
  // Only the first inversion is checked here; unlike the identification test, this result ignores
  // the second reading.
  return ((r.original ^ r.once) & kAlignmentCheckFlag) != 0;
#else
  return false;
#endif
}

CpuIdRegisters CpuId(uint32_t leaf) {
  CpuIdRegisters r;
#if defined(__x86_64__)
  // Subleaf 0 is passed for leaves that take one. Outside x86-64 the registers come back as a
  // default-constructed CpuIdRegisters.
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
#endif
  return r;
}

uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__)
  return __rdtsc();
#else
  return 0;
#endif
}

int64_t PerformanceCounter() {
  timespec now{};
  // CLOCK_MONOTONIC_RAW is not slewed by time adjustment, and the count is in nanoseconds, which
  // is why PerformanceFrequency is fixed at 1e9.
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t PerformanceFrequency() { return 1'000'000'000; }

uint32_t ProcessorCount() {
  const int saved_errno = errno;
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  errno = saved_errno;
  // Falls back to 1 when sysconf fails (-1) or reports zero, so callers can divide by the count.
  if (count < 1) return 1;
  if (static_cast<unsigned long>(count) > std::numeric_limits<uint32_t>::max())
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(count);
}

// --- Memory ----------------------------------------------------------------------------------

uint32_t MemoryLoadPercent(uint64_t total_bytes, uint64_t available_bytes) {
  // Zero total, or more available than total, reports 0 instead of dividing by zero or wrapping.
  // Example: total 16 GiB with 4 GiB available gives 75.
  if (total_bytes == 0 || available_bytes >= total_bytes) return 0;
  uint64_t used = total_bytes - available_bytes;
  // Keep used * 100 within 64 bits; the dropped low bits do not move a whole per cent.
  while (total_bytes > std::numeric_limits<uint64_t>::max() / 100) {
    total_bytes >>= 1;
    used >>= 1;
  }
  return static_cast<uint32_t>(used * 100 / total_bytes);
}

// Only the first MemAvailable line counts. A value with no leading digit, or one whose byte count
// would overflow 64 bits, gives nullopt. Example: "MemAvailable:    8000 kB" gives 8192000.
std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = 0;
  while (at < meminfo.size()) {
    // find gives npos after the last newline, and min turns that into the text's end; at = end + 1
    // then ends the loop.
    const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
    const std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    const std::string_view rest = TrimBlanks(line.substr(kKey.size()));
    std::size_t pos = 0;
    if (rest.empty() || !IsDigit(rest[0])) return std::nullopt;
    uint64_t kilobytes = 0;
    while (pos < rest.size() && IsDigit(rest[pos])) {
      const auto digit = static_cast<uint64_t>(rest[pos++] - '0');
      if (kilobytes > (std::numeric_limits<uint64_t>::max() / 1024 - digit) / 10) return std::nullopt;
      kilobytes = kilobytes * 10 + digit;
    }
    return kilobytes * 1024;  // the kernel counts in kB, always
  }
  return std::nullopt;
}

std::optional<MemoryStatus> ReadMemoryStatus() {
  struct sysinfo info {};
  const int saved_errno = errno;
  const int result = ::sysinfo(&info);
  errno = saved_errno;
  if (result != 0) return std::nullopt;
  // A mem_unit of 0 is taken as 1 so that the sizes are not multiplied down to zero.
  const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  MemoryStatus status;
  status.total_bytes = static_cast<uint64_t>(info.totalram) * unit;
  // Free memory alone leaves out the page cache that the kernel gives back on demand; the
  // kernel's own estimate of what is available is the fair measure of load.
  const auto available = ParseMemAvailable(ReadSmallFile("/proc/meminfo"));
  // Without MemAvailable, free memory plus buffer memory stands in for what is available.
  status.available_bytes =
      available ? *available : (static_cast<uint64_t>(info.freeram) + static_cast<uint64_t>(info.bufferram)) * unit;
  status.load_percent = MemoryLoadPercent(status.total_bytes, status.available_bytes);
  return status;
}

// --- Operating system ------------------------------------------------------------------------

std::string ParseOsReleaseValue(std::string_view os_release, std::string_view name) {
  // The name must match exactly from the line start to '='. Double-quoted values honour backslash
  // escapes, single-quoted ones end at the next quote, and unquoted ones are taken raw. A missing
  // name gives an empty string.
  std::string found;
  std::size_t at = 0;
  while (at < os_release.size()) {
    const std::size_t end = std::min(os_release.find('\n', at), os_release.size());
    const std::string_view line = TrimBlanks(os_release.substr(at, end - at));
    at = end + 1;
    const auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos || line.substr(0, equals) != name)
      continue;
    const std::string_view raw = line.substr(equals + 1);
    std::string value;
    if (!raw.empty() && raw.front() == '"') {
      for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
        // A backslash takes the next character literally, so \" yields a quote instead of ending
        // the value.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
      }
    } else if (!raw.empty() && raw.front() == '\'') {
      const std::string_view inner = raw.substr(1);
      value = std::string(inner.substr(0, inner.find('\'')));
    } else {
      value = std::string(raw);
    }
    found = std::move(value);  // a later assignment wins, as when the file is sourced
  }
  return found;
}

std::string OsPrettyName() {
  // The first file with any content decides. If that file lacks PRETTY_NAME, the result is empty
  // and the second file is not tried.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    const std::string text = ReadSmallFile(path);
    if (text.empty()) continue;
    return text::Utf8ToCp1251(ParseOsReleaseValue(text, "PRETTY_NAME"));
  }
  return {};
}

// Example: "5.15.0-91-generic" gives major 5, minor 15, build 0 and rest "-91-generic". "6.1"
// leaves build unset and rest empty, and a release that does not start with a digit goes wholly
// into rest.
KernelVersion ParseKernelRelease(std::string_view release) {
  KernelVersion version;
  if (release.empty() || !IsDigit(release[0])) {
    version.rest = std::string(release);
    return version;
  }
  std::size_t pos = 0;
  version.major = ParseDigits(release, pos);
  for (uint32_t* number : {&version.minor, &version.build}) {
    // A dot must be followed by a digit, so "5.x" stops after 5 and leaves ".x" in rest.
    if (pos + 1 >= release.size() || release[pos] != '.' || !IsDigit(release[pos + 1])) break;
    ++pos;
    *number = ParseDigits(release, pos);
  }
  version.rest = std::string(release.substr(pos));
  return version;
}

std::optional<KernelVersion> ReadKernelVersion() {
  utsname names{};
  const int saved_errno = errno;
  const int result = ::uname(&names);
  errno = saved_errno;
  if (result != 0) return std::nullopt;
  return ParseKernelRelease(text::Utf8ToCp1251(names.release));
}

// --- Account ---------------------------------------------------------------------------------

std::string GecosFullName(std::string_view gecos) {
  // The full name is the first comma-separated GECOS field: "Full Name,Room 1,," gives "Full
  // Name".
  return std::string(TrimBlanks(gecos.substr(0, gecos.find(','))));
}

std::string AccountFullName() {
  std::string name;
  WithOwnAccount([&](const passwd& entry) {
    if (entry.pw_gecos != nullptr) name = GecosFullName(entry.pw_gecos);
    // Falls back to the login name when GECOS gives nothing.
    if (name.empty() && entry.pw_name != nullptr) name = entry.pw_name;
  });
  return text::Utf8ToCp1251(name);
}

// --- Library ---------------------------------------------------------------------------------

LibraryVersion CompiledLibraryVersion() {
  // The values are fixed at compile time from macros the build must define; the #error above stops
  // a build that lacks any of them.
  return {GRX_VERSION_MAJOR, GRX_VERSION_MINOR, GRX_VERSION_PATCH, GRX_VERSION_TWEAK};
}

}  // namespace grx::platform
