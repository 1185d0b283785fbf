// Values of the system's current-version key (product name, registered owner and
// organisation), read from the registry stand-in file, with facts of this system standing in
// for the values a Linux machine does not keep there.
//
// Thread-safety: every function reads afresh and keeps no state.
#pragma once

#include <cstddef>
#include <string>

#include "coding/machine_rules.h"
#include "platform/registry.h"

namespace grx::machine {

// Values are read into a buffer of this many bytes: a value whose text with its terminating
// zero does not fit counts as not present.
inline constexpr std::size_t kValueBufferBytes = 261;

// What stands in for a value that the registry file does not hold.
struct CurrentVersionStandIns {
  std::string product_name;             // for "Version" and "ProductName"
  std::string registered_owner;         // for "RegisteredOwner"
  std::string registered_organization;  // for "RegisteredOrganization"
};

// The stand-ins of this machine:
// - "Version" and "ProductName": PRETTY_NAME of os-release, the name a Linux system gives
//   itself for people ("Debian GNU/Linux 12 (bookworm)").
// - "RegisteredOwner": the full name of the process's user from the account entry, else the
//   login name. Linux has no machine owner; the user who runs the program is the nearest
//   thing, and it is what a log reader needs to know.
// - "RegisteredOrganization": empty. Linux keeps no organisation anywhere; an installation
//   that wants one writes it into the registry file.
CurrentVersionStandIns ThisMachineStandIns();

// The value `name` of the platform's current-version key, else the value `alternate` (may
// be null), else the stand-in for `name`, else the stand-in for `alternate`; empty when none
// is present. A null `name` gives empty. Names compare without regard to case.
std::string ReadCurrentVersionValue(const platform::Registry& registry, OsPlatform platform, const char* name,
                                    const char* alternate, const CurrentVersionStandIns& stand_ins);

}  // namespace grx::machine
