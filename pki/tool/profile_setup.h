// Profile folders and their registration, as the zpki tool makes them.
//
// A profile folder (mode 700) holds two stores, both PEM text:
//   local.pse   the owner's private key and certificate (mode 600: the key is protected by
//               the file's permissions alone; the library refuses the store when group or
//               others may read it)
//   local.gdbm  other certificates (issuers, servers, peers) and revocation lists
// The registry file lists the profiles under HKEY_CURRENT_USER\Software\PELMAR\zpki\Profiles
// (Count, CurSel, and per profile "0", "1", ...: ProfileName, BasePath).
//
// Functions throw std::runtime_error or std::invalid_argument with a text for the user.
#pragma once

#include <string>
#include <vector>

namespace zpki::tool {

inline constexpr char kProfilesKey[] = "HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles";

// Creates the folder and its stores: the key and certificate files go into local.pse, the
// other PEM files (issuer certificate, revocation list, server certificates...) into
// local.gdbm. An existing profile is replaced.
void CreateProfile(const std::string& folder, const std::string& key_file, const std::string& cert_file,
                   const std::vector<std::string>& other_files);

// Adds the certificates and revocation lists of PEM files to local.gdbm. A revocation list
// replaces the one of the same issuer; a certificate already present is not added twice.
void ImportIntoProfile(const std::string& folder, const std::vector<std::string>& files);

struct RegisteredProfile {
  int index;
  std::string name;       // Windows-1251, as in the registry
  std::string base_path;
};

// Enters the profile into the registry file: a profile of the same name (letter case
// ignored) gets the new folder, else a new entry is added. select makes it CurSel. Gives its
// index.
int RegisterProfile(const std::string& registry_file, const std::string& name_utf8, const std::string& folder,
                    bool select);

struct ProfileList {
  std::vector<RegisteredProfile> profiles;
  int current = -1;
};
ProfileList ListProfiles(const std::string& registry_file);

}  // namespace zpki::tool
