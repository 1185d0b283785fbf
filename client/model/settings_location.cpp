/*
 * Chooses the folder for the settings files and derives the client and logon file names from it.
 * ChooseSettingsDir is a pure rule over a TSettingsDirFacts, so it can be tried with made-up
 * facts; CurrentSettingsDirFacts gathers the real ones from the disk and the environment.
 * SettingsDir joins the two once per run, and both file-name functions go through it, so whichever
 * is called first fixes the folder for the rest of the run.
 */
#include "model/settings_location.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/paths.h"

namespace qx {

namespace {

constexpr std::string_view kConfigFolder = "qxclient";

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool IsWritableFolder(const std::string& dir) {
  std::random_device random;
  // Two random numbers in the probe name make it unlikely to hit an existing file, which opening
  // for writing would truncate and the removal would delete.
  const std::filesystem::path probe =
      std::filesystem::path(dir) / (".qxclient-write-test-" + std::to_string(random()) + std::to_string(random()));
  {
    // Opening creates the file, and the inner scope closes it before the removal; a failed removal
    // is ignored because the folder has already shown it is writable.
    std::ofstream out(probe, std::ios::binary);
    if (!out) return false;
  }
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return true;
}

}  // namespace

std::string ChooseSettingsDir(const TSettingsDirFacts& facts) {
  if (facts.executable_dir_writable) return facts.executable_dir;
  // A configuration home that is not an absolute path is to be ignored.
  if (!facts.xdg_config_home.empty() && facts.xdg_config_home.front() == '/')
    return grx::platform::JoinPath(facts.xdg_config_home, std::string(kConfigFolder));
  if (!facts.home.empty())
    return grx::platform::JoinPath(grx::platform::JoinPath(facts.home, ".config"), std::string(kConfigFolder));
  return facts.executable_dir;
}

TSettingsDirFacts CurrentSettingsDirFacts() {
  TSettingsDirFacts facts;
  facts.executable_dir = grx::platform::ExecutableDir();
  facts.executable_dir_writable = IsWritableFolder(facts.executable_dir);
  facts.xdg_config_home = EnvironmentValue("XDG_CONFIG_HOME");
  facts.home = EnvironmentValue("HOME");
  return facts;
}

const std::string& SettingsDir() {
  // The lambda runs during the static's initialisation, which the language runs once even when the
  // first calls are concurrent, so the facts are gathered and the folder created once.
  static const std::string dir = [] {
    const TSettingsDirFacts facts = CurrentSettingsDirFacts();
    std::string chosen = ChooseSettingsDir(facts);
    if (chosen != facts.executable_dir) {
      std::error_code ignored;  // a folder that cannot be made leaves writes failing quietly
      std::filesystem::create_directories(chosen, ignored);
    }
    return chosen;
  }();
  return dir;
}

std::string SettingsFileNameFor(std::string_view dir, std::string_view executable_path) {
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole text is the name;
  // "/opt/qx/qxclient.bin" gives "qxclient".
  std::string name(executable_path.substr(executable_path.rfind('/') + 1));
  // Only the last dot is cut, so "a.b.exe" becomes "a.b"; a name whose only dot is its first
  // character becomes empty, giving ".ini".
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return grx::platform::JoinPath(std::string(dir), name + ".ini");
}

std::string LogonFileNameFor(std::string_view settings_file) {
  std::string path(settings_file);
  // The last ".ini" anywhere in the path is used, so "dir/qx.ini" becomes "dir/qxLogon.ini";
  // without one, "Logon" is appended.
  const std::size_t dot = path.rfind(".ini");
  if (dot == std::string::npos) return path + "Logon";
  return path.insert(dot, "Logon");
}

std::string SettingsFileName() {
  std::string executable = grx::platform::ExecutablePath();
  // With no executable path known, the name falls back to "qxclient", giving "qxclient.ini" in the
  // settings folder.
  if (executable.empty()) executable = "qxclient";
  return SettingsFileNameFor(SettingsDir(), executable);
}

std::string LogonFileName() { return LogonFileNameFor(SettingsFileName()); }

}  // namespace qx
