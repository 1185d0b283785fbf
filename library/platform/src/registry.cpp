/*
 * Stores registry keys and values in an INI file: each key path is a section name, and each value
 * is an entry in that section. Key paths are compared after NormalizeKeyPath and SameName1251 or
 * FoldCase1251, so spelling differences in case, outer spaces and doubled backslashes do not make
 * separate keys. Every read loads the file anew through file_.Load, and writes go through
 * file_.Update, so no state is held between calls beyond the file path.
 */
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "platform/paths.h"

namespace grx::platform {

namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// HOME wins when it is non-empty; otherwise the home folder comes from the user's password entry.
// The buffer is 16384 bytes when sysconf reports no limit, and the result is empty if no entry is
// found.
std::string HomeDir() {
  if (std::string home = EnvironmentValue("HOME"); !home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return {};
  return found->pw_dir;
}

// The first section whose name is the key's path, as the file spells it.
std::optional<std::string> FindKeySection(const IniDocument& document, const std::string& normalized) {
  for (const std::string& name : document.SectionNames())
    if (SameName1251(NormalizeKeyPath(name), normalized)) return name;
  return std::nullopt;
}

}  // namespace

std::string NormalizeKeyPath(std::string_view key_path) {
  constexpr std::string_view kEnds = " \t\\";
  const auto first = key_path.find_first_not_of(kEnds);
  if (first == std::string_view::npos) return {};
  key_path = key_path.substr(first, key_path.find_last_not_of(kEnds) - first + 1);
  std::string out;
  out.reserve(key_path.size());
  for (const char c : key_path)
    if (c != '\\' || out.back() != '\\') out += c;
  return out;
}

std::string Registry::DefaultFilePath() {
  // GRXLINK_REGISTRY wins; otherwise the path is <config>/grxlink/registry.ini. Here config is
  // XDG_CONFIG_HOME when absolute, else HOME/.config, and the result is empty when no home folder
  // is found.
  if (std::string path = EnvironmentValue("GRXLINK_REGISTRY"); !path.empty()) return path;
  // An XDG base folder that is not absolute is to be ignored.
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    const std::string home = HomeDir();
    if (home.empty()) return {};
    config = JoinPath(home, ".config");
  }
  return JoinPath(JoinPath(config, "grxlink"), "registry.ini");
}

Registry::Registry(std::string file_path) : file_(std::move(file_path)) {}

// Returns nothing when no section matches the key; otherwise the lookup of the value name is left
// to IniDocument::Value.
std::optional<std::string> Registry::ReadValue(std::string_view key_path, std::string_view value_name) const {
  const IniDocument document = file_.Load();
  const auto section = FindKeySection(document, NormalizeKeyPath(key_path));
  if (!section) return std::nullopt;
  return document.Value(*section, value_name);
}

// A key exists when it has a section of its own or any section lies below it. So "A" exists when
// only "A\\B" is in the file. The added backslash keeps "AB" from counting as below "A".
bool Registry::KeyExists(std::string_view key_path) const {
  const std::string key = FoldCase1251(NormalizeKeyPath(key_path));
  if (key.empty()) return false;
  for (const std::string& name : file_.Load().SectionNames()) {
    const std::string other = FoldCase1251(NormalizeKeyPath(name));
    if (other == key || other.starts_with(key + '\\')) return true;
  }
  return false;
}

// An empty key lists the top-level names. For keys "A\\B\\C" and "a\\b", listing "A" gives "B"
// just once, spelled as its first section in file order spells it.
std::vector<std::string> Registry::ListSubkeys(std::string_view key_path) const {
  const std::string key = NormalizeKeyPath(key_path);
  const std::string prefix = key.empty() ? std::string() : FoldCase1251(key) + '\\';
  std::vector<std::string> subkeys;
  std::unordered_set<std::string> seen;
  for (const std::string& name : file_.Load().SectionNames()) {
    const std::string path = NormalizeKeyPath(name);
    if (path.empty() || !FoldCase1251(path).starts_with(prefix)) continue;
    const std::string below = path.substr(prefix.size());
    std::string child = below.substr(0, below.find('\\'));
    if (seen.insert(FoldCase1251(child)).second) subkeys.push_back(std::move(child));
  }
  return subkeys;
}

void Registry::WriteValue(std::string_view key_path, std::string_view value_name, std::string_view value) {
  const std::string key = NormalizeKeyPath(key_path);
  // An empty key would name an unnamed section, so it is refused before anything is written.
  if (key.empty()) throw EIniFileError("a registry value needs a key");
  if (file_.Path().empty()) throw EIniFileError("no registry file: neither GRXLINK_REGISTRY nor a home folder is set");
  // The registry always exists; its stand-in file may still need its folder.
  std::error_code ignored;
  const auto folder = std::filesystem::path(file_.Path()).parent_path();
  // Errors from creating the folder are ignored here, so a folder that cannot be made leaves the
  // outcome to file_.Update.
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  file_.Update([&](IniDocument& document) {
    // An existing section spelled differently, such as "a\\B" for key "A\\b", is reused, so no
    // duplicate section appears. A new section takes the normalized key as its name.
    document.SetValue(FindKeySection(document, key).value_or(key), value_name, value);
    return true;
  });
}

}  // namespace grx::platform
