// Folders the library and the programs work in.
#pragma once

#include <string>

namespace grx::platform {

// Full path of the running executable; empty when it cannot be found.
std::string ExecutablePath();

// Folder of the running executable (the host program, not a shared library), with no
// trailing slash; "." when it cannot be found.
std::string ExecutableDir();

// Folder that receives session log files: $GRXLINK_LOG_DIR when set and not empty, else
// ExecutableDir().
std::string LogDir();

// Joins a folder and a file name with one slash.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace grx::platform
