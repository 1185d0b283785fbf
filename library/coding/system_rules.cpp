// The system half of the machine rules: system name and version, memory texts, library
// version.
#include "coding/machine_rules.h"
#include "platform/format.h"

namespace grx::machine {

namespace {

// Digits of the number with the separator between groups of three.
std::string GroupThousands(uint64_t value, char separator) {
  std::string digits = std::to_string(value);
  if (separator == '\0') return digits;
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// Control characters count as blanks too, as in every trimmed text of the system.
bool HoldsOnlyBlanks(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

std::string_view CurrentVersionKey(OsPlatform platform) {
  switch (platform) {
    case OsPlatform::kWin32s:
    case OsPlatform::kWindows9x:
      return "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion";
    case OsPlatform::kNt:
    case OsPlatform::kOther:
      break;
  }
  return "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion";
}

std::string WindowsName(const MachineFacts& facts, std::string_view current_version_name) {
  const OsVersion version = facts.os_version.value_or(OsVersion{});
  switch (facts.os_platform) {
    case OsPlatform::kWin32s:
      return "Win32s";
    case OsPlatform::kWindows9x:
      if (!current_version_name.empty()) break;
      // The 9x build number carries the version in its high word.
      return (version.build & 0xFFFF) >= 1998 ? "Windows 98" : "Windows 95";
    case OsPlatform::kNt:
      if (!current_version_name.empty()) break;
      return version.major == 4 ? "Windows NT" : version.major == 5 ? "Windows 2000" : "Unknown Windows";
    case OsPlatform::kOther:
      break;
  }
  return std::string(current_version_name);
}

std::string WindowsVersion(const MachineFacts& facts) {
  if (!facts.os_version) return {};
  const OsVersion& v = *facts.os_version;
  const unsigned build = v.build & 0xFFFF;
  if (HoldsOnlyBlanks(v.service_pack)) return Format("%u.%u.%u", v.major, v.minor, build);
  return Format("%u.%u.%u:%s", v.major, v.minor, build, v.service_pack.c_str());
}

std::string MemorySize(const MachineFacts& facts) {
  if (!facts.memory_bytes) return {};
  const uint64_t kilobytes = *facts.memory_bytes / 1024;
  const uint64_t megabytes = kilobytes / 1024 + (kilobytes % 1024 != 0 ? 1 : 0);
  return GroupThousands(megabytes, facts.thousands_separator) + " MB";
}

std::string MemoryLoad(const MachineFacts& facts) {
  if (!facts.memory_load_percent) return {};
  return Format("%u%%", *facts.memory_load_percent);
}

std::string LibraryVersionText(const platform::LibraryVersion& version) {
  return Format("%u.%u.%u.%u", version.major, version.minor, version.release, version.build);
}

}  // namespace grx::machine
