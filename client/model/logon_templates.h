// The ready-made connection parameter texts of the logon dialog, one per connection kind, and
// the parameter keys that its editor highlights. Constant data; thread-safe.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace qx {

struct TLogonTemplate {
  std::string_view button;   // the button's name
  std::string_view caption;  // the button's text
  std::string_view text;     // what it puts into the editor; lines end with CR LF
  bool needs_all_switch;     // shown only when the program was started with "-all" or "/all"
};

// In button order. Texts in braces are placeholders; lines starting with "#" are inactive
// suggestions.
std::span<const TLogonTemplate> LogonTemplates();

// The 28 keys the editor marks in bold at the start of a line (upper case).
std::span<const std::string_view> KnownParamKeys();
bool IsKnownParamKey(std::string_view word);  // ignoring letter case

// Whether the command line holds the switch "all", written with "-" or "/" in any case.
bool HasAllSwitch(const std::vector<std::string_view>& arguments);

}  // namespace qx
