// Where the desktop client keeps its settings files: beside its executable when that folder is
// writable (a portable installation), else in the user's configuration folder
// ($XDG_CONFIG_HOME/qxclient, or ~/.config/qxclient). The client settings file is named after
// the executable with the extension ".ini"; the logon profiles file adds "Logon" before it.
//
// The pure functions are thread-safe; SettingsDir() decides once per run (thread-safe too).
#pragma once

#include <string>
#include <string_view>

namespace qx {

// What the choice of the settings folder depends on.
struct TSettingsDirFacts {
  std::string executable_dir;
  bool executable_dir_writable = false;
  std::string xdg_config_home;  // as set in the environment, may be empty
  std::string home;             // the user's home folder, may be empty
};

// The rule: the executable's folder when writable; else "qxclient" in $XDG_CONFIG_HOME when
// that is an absolute path, else in ~/.config; the executable's folder when there is no home
// either (the files then read as empty and writes fail quietly).
std::string ChooseSettingsDir(const TSettingsDirFacts& facts);

// The facts of this process. The writability of the executable's folder is tried by creating
// and removing a file in it, which also catches read-only mounts.
TSettingsDirFacts CurrentSettingsDirFacts();

// ChooseSettingsDir(CurrentSettingsDirFacts()), decided on first use and kept for the run;
// a configuration folder chosen is created.
const std::string& SettingsDir();

// "<dir>/<executable name with its extension replaced by .ini>".
std::string SettingsFileNameFor(std::string_view dir, std::string_view executable_path);
// The client settings path with "Logon" inserted before its ".ini".
std::string LogonFileNameFor(std::string_view settings_file);

// The files of this program.
std::string SettingsFileName();
std::string LogonFileName();

}  // namespace qx
