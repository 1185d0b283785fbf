// Finding the grxlink library among the libraries the process has already loaded, without
// loading it (a program that links the library has it loaded before main). Used by the
// binding to look up the optional entry points by name.
//
// Thread-safe (the loader is); the returned module is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "binding/grx_api.h"

namespace qx {

// The names under which the library may be loaded: its file name "libgrxlink.so", then its
// versioned name. A program that links the library has it loaded under the versioned name
// (the one its link recorded), and a lookup without loading matches loaded libraries by name
// only, so the plain file name alone would not find it there.
std::vector<std::string> GrxlinkModuleNames();

// The first of `names` that is loaded, or nullptr. Nothing is loaded by this call.
std::unique_ptr<TLoadedModule> FindLoadedModule(const std::vector<std::string>& names);

// FindLoadedModule(GrxlinkModuleNames()): the finder of the program's binding.
std::unique_ptr<TLoadedModule> FindLoadedGrxlink();

}  // namespace qx
