// The key profiles of the registry, as the provider chooses among them:
//
//   HKEY_CURRENT_USER\Software\PELMAR\zpki\store\2   name: the store name
//   HKEY_CURRENT_USER\Software\PELMAR\zpki\Profiles  Count, CurSel (optional)
//   ...\Profiles\0, \1, ...                          ProfileName, BasePath
//
// Thread-safety: reads the registry file afresh at each call; no shared state.
#pragma once

#include <optional>
#include <string>

#include "platform/registry.h"

namespace grx {

struct ChosenProfile {
  std::string name;       // ProfileName as registered
  std::string base_path;  // BasePath with a trailing "/"
};

// The store name, when the key exists.
std::optional<std::string> ReadStoreName(const platform::Registry& registry);

// The first profile n (0 .. Count-1) whose key exists and that is chosen: its ProfileName
// equals requested ignoring letter case, or requested is empty and n is CurSel. nullopt when
// the profiles key is missing or nothing matches. Raises ERegistryValueError for a missing or
// non-integer Count, or a non-integer CurSel.
std::optional<ChosenProfile> ChooseProfile(const platform::Registry& registry, const std::string& requested);

}  // namespace grx
