#include "probe_settings.h"

#include <cctype>

#include "platform/ini_file.h"

namespace grx::probe {

namespace {

constexpr std::size_t kSectionBuffer = 1024;

}  // namespace

std::string SettingsPathFor(const std::string& executable_path) {
  const auto slash = executable_path.rfind('/');
  const auto dot = executable_path.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (has_extension ? executable_path.substr(0, dot) : executable_path) + ".ini";
}

std::string ReadParameterText(const std::string& settings_path) {
  std::vector<platform::IniEntry> entries;
  try {
    entries = platform::IniFile(settings_path).ReadSection("GRXConnect");
  } catch (const std::exception&) {
    return {};  // an unreadable file reads like a missing one
  }
  // Entries, each with its terminating zero, fit into the reader's buffer less the two bytes
  // of the closing empty entry; what does not fit is cut off, mid-entry if need be.
  std::string out;
  std::size_t used = 0;
  for (const platform::IniEntry& entry : entries) {
    const std::string line = entry.Line();
    if (used >= kSectionBuffer - 2) break;
    const std::size_t room = kSectionBuffer - 2 - used;
    const std::string kept = line.substr(0, room);
    out += kept;
    out += '\n';
    used += kept.size() + 1;
  }
  return out;
}

std::string MaskedParameterText(const std::string& parameter_text) {
  std::string out;
  std::size_t start = 0;
  while (start < parameter_text.size()) {
    std::size_t end = parameter_text.find('\n', start);
    const bool has_end = end != std::string::npos;
    if (!has_end) end = parameter_text.size();
    std::string line = parameter_text.substr(start, end - start);
    const auto eq = line.find('=');
    if (eq != std::string::npos) {
      std::string key = line.substr(0, eq);
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (key == "PASSWORD") line = line.substr(0, eq + 1) + "********";
    }
    out += line;
    if (has_end) out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace grx::probe
