/*
 * Finds the running program's own path and folder, picks the log folder (GRXLINK_LOG_DIR when set
 * and non-empty, else the program's folder) and joins a folder and a name with exactly one slash
 * between them.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace grx::platform {

std::string ExecutablePath() {
  // readlink writes no terminator, so a result that fills the whole buffer may be cut short and is
  // refused with an empty string.
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

std::string ExecutableDir() {
  const std::string path = ExecutablePath();
  if (path.empty()) return ".";
  // "/usr/bin/app" gives "/usr/bin"; "/app" gives "/" rather than an empty string; a path with no
  // slash gives ".".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LogDir() {
  const char* dir = std::getenv("GRXLINK_LOG_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return ExecutableDir();
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace grx::platform
