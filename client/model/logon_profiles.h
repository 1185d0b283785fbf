// TLogonProfiles: the named connection profiles of the logon dialog, kept in their own settings
// file: one section per profile (its name built from the parameters, see ProfileName) holding
// the parameter lines as key=value entries, and "General" / "Profile" naming the profile used
// last. Passwords are never written: a PASSWORD entry is stored with an empty value, so the
// user types the password at each logon.
//
// Thread-safe as IniFile is; the dialog uses one object for its lifetime.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/connection_params.h"
#include "platform/ini_file.h"

namespace qx {

// The first entry of the profile selector: a profile not saved yet.
inline constexpr std::string_view kNewProfile = "< New profile >";

class TLogonProfiles {
 public:
  explicit TLogonProfiles(std::string path) : file_(std::move(path)) {}
  const std::string& Path() const { return file_.Path(); }

  // kNewProfile, then the section names in ascending order ignoring letter case, without the
  // one named exactly "General" (a section "general" is a profile and stays).
  std::vector<std::string> SelectorEntries() const;
  // The index in `entries` of the profile used last (compared ignoring letter case), else 0.
  std::size_t InitialSelection(const std::vector<std::string>& entries) const;

  // The key=value lines of a profile; none for an unknown one.
  TParamLines ProfileLines(std::string_view profile) const;

  // Saves the editor's lines as the profile ProfileName(lines), replacing the profile that
  // was selected (so a changed address renames it; nothing is erased for kNewProfile) and any
  // profile that had the new name, and remembers it as the last one. Every key is stored once
  // with the value of its first line; lines without a key are not stored. Returns the name.
  // Write failures are not reported.
  std::string SaveProfile(std::string_view selected, const TParamLines& lines);

 private:
  grx::platform::IniFile file_;
};

}  // namespace qx
