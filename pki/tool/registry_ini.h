// The registry stand-in file, as the zpki tool reads and writes it: an initialisation file
// whose sections are full key paths, e.g.
//
//     [HKEY_CURRENT_USER\Software\PELMAR\zpki\Profiles]
//     Count=1
//     CurSel=0
//     [HKEY_CURRENT_USER\Software\PELMAR\zpki\Profiles\0]
//     ProfileName=Main
//     BasePath=/home/trader/keys/main/
//
// The rules follow the classic profile-file reader that the client library uses on the same
// file: section names and keys compare without regard to case (Windows-1251 letters too),
// blanks around keys and values do not count, one pair of enclosing double quotes is removed
// from a value, lines starting with ";" are comments, the first of two equal names counts.
// Lines this tool does not change are written back byte for byte; new lines end in CR LF.
//
// Kept separate from the rest of the tool because it is the one piece that must agree with
// another program's reader. A value type; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zpki::tool {

class RegistryIni {
 public:
  static RegistryIni Parse(std::string_view bytes);
  std::string Serialize() const;

  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  // Sets a key, appending it to its section, or the section to the file, when missing.
  // Throws std::invalid_argument for what the format cannot hold (line breaks, "=" in a key,
  // "]" in a section name).
  void SetValue(std::string_view section, std::string_view key, std::string_view value);

 private:
  struct Line {
    std::string text;     // without its line end
    std::string ending;   // "\r\n", "\n" or "" (last line)
    bool is_section = false;
    std::string name;     // section name or key
    std::string value;    // raw value of an entry
    bool is_entry = false;
  };
  static Line ParseLine(std::string text, std::string ending);
  std::size_t FindSection(std::string_view section) const;
  std::size_t SectionEnd(std::size_t header) const;

  std::vector<Line> lines_;
};

// Where the registry file is: $GRXLINK_REGISTRY when set and not empty, else
// $XDG_CONFIG_HOME/grxlink/registry.ini (when absolute), else ~/.config/grxlink/registry.ini.
// Empty when none of them can be found.
std::string DefaultRegistryPath();

}  // namespace zpki::tool
