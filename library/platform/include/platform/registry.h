// The registry stand-in: keys and their string values kept in one initialisation file, one
// section per key named by the key's full path:
//
//     [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion]
//     RegisteredOwner=Ivan Petrov
//
// Key paths and value names compare without regard to case, as registry names do. Blanks
// and backslashes around a path and repeated backslashes inside it do not count. A key
// exists when it has a section or when a deeper key has one (as a key's parents exist).
// Values are Windows-1251 text kept as they are; a value that starts and ends with a double
// quote is read without the quotes. Names that the file format cannot hold (an empty value
// name, "=" in a value name, line breaks) cannot be written.
//
// Thread-safety: as IniFile; each call reads the file afresh, writes replace it atomically.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace grx::platform {

class Registry {
 public:
  // $GRXLINK_REGISTRY when set and not empty; else registry.ini in the folder "grxlink" of
  // $XDG_CONFIG_HOME (when it is an absolute path) or of ~/.config, the home folder taken
  // from $HOME or else from the account entry. Empty when no home folder can be found.
  static std::string DefaultFilePath();

  // The registry of this process, in DefaultFilePath() as it is at the call.
  static Registry Default() { return Registry(DefaultFilePath()); }

  explicit Registry(std::string file_path);
  const std::string& FilePath() const { return file_.Path(); }

  std::optional<std::string> ReadValue(std::string_view key_path, std::string_view value_name) const;
  bool KeyExists(std::string_view key_path) const;
  // Names of the keys directly below the key, in file order, each once.
  std::vector<std::string> ListSubkeys(std::string_view key_path) const;

  // Creates the key and the file's folder as needed. Throws EIniFileError on failure.
  void WriteValue(std::string_view key_path, std::string_view value_name, std::string_view value);

 private:
  IniFile file_;
};

// The canonical form of a key path: no blanks or backslashes at either end, single
// backslashes between the names.
std::string NormalizeKeyPath(std::string_view key_path);

}  // namespace grx::platform
