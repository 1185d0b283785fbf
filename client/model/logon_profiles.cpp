/*
 * Reads and writes the logon dialog's connection profiles in a settings file through IniFile.
 * SelectorEntries and InitialSelection fill the profile selector and pick the last used entry,
 * ProfileLines loads a chosen section into editor lines, and SaveProfile writes the editor's lines
 * back inside one IniFile::Update call. SaveProfile also records the name under General / Profile,
 * which InitialSelection reads next time.
 */
#include "model/logon_profiles.h"

#include <algorithm>

#include "model/text_case.h"

namespace qx {

namespace {

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kProfileKey = "Profile";

}  // namespace

std::vector<std::string> TLogonProfiles::SelectorEntries() const {
  std::vector<std::string> names = file_.ReadSections();
  // The stable sort keeps names that are equal ignoring case in their file order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CompareIgnoreCase(a, b) < 0; });
  names.insert(names.begin(), std::string(kNewProfile));
  // The exact comparison removes only "General"; inserting kNewProfile first does not change what
  // is found.
  if (const auto general = std::find(names.begin(), names.end(), kGeneral); general != names.end()) names.erase(general);
  return names;
}

std::size_t TLogonProfiles::InitialSelection(const std::vector<std::string>& entries) const {
  const std::string last = file_.ReadString(kGeneral, kProfileKey, "");
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (EqualsIgnoreCase(entries[i], last)) return i;
  return 0;
}

TParamLines TLogonProfiles::ProfileLines(std::string_view profile) const {
  TParamLines lines;
  for (const grx::platform::IniEntry& entry : file_.ReadSection(profile))
    lines.push_back(entry.has_equals ? entry.key + "=" + entry.UnquotedValue() : entry.key);
  return lines;
}

std::string TLogonProfiles::SaveProfile(std::string_view selected, const TParamLines& lines) {
  // The name is built before the update, so it is returned even when writing fails.
  const std::string name = ProfileName(lines);
  try {
    file_.Update([&](grx::platform::IniDocument& document) {
      if (selected != kNewProfile) document.EraseSection(selected);
      // Saving under the name of another profile replaces it rather than mixing the two.
      document.EraseSection(name);
      std::vector<std::string> written;
      for (const std::string& line : lines) {
        const std::string key(ParamKey(line));
        if (key.empty()) continue;
        // Keys are compared ignoring case, so of "Host" and "HOST" only the first is stored.
        if (std::any_of(written.begin(), written.end(), [&](const std::string& k) { return EqualsIgnoreCase(k, key); }))
          continue;
        written.push_back(key);
        const std::string value = EqualsIgnoreCase(key, "PASSWORD") ? std::string() : ParamValue(lines, key);
        try {
          document.SetValue(name, key, value);
        } catch (const grx::platform::EIniFileError&) {
          // A key the file format cannot hold (one starting with ";" or "[") is left out.
        }
      }
      document.SetValue(kGeneral, kProfileKey, name);
      return true;
    });
  } catch (const grx::platform::EIniFileError&) {
  }
  return name;
}

}  // namespace qx
