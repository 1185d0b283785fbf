/*
 * Builds the shown path of a named pipe and checks whether a host and name can be served here,
 * giving 0 or a platform pipe code.
 */
#include "transport/pipe_path.h"

#include "platform/pipe_dir.h"
#include "platform/pipe_error.h"

namespace grx {

std::string PipeDisplayPath(std::string_view host, std::string_view name) {
  std::string path = "\\\\";
  path += host.empty() ? std::string_view(".") : host;
  path += "\\pipe\\";
  path += name;
  return path;
}

int CheckPipeAddress(std::string_view host, std::string_view name) {
  // The host is checked first, so a bad name on another host still gives kBadNetPath.
  if (!platform::IsThisMachine(host)) return platform::pipe_code::kBadNetPath;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return platform::pipe_code::kInvalidName;
  return 0;
}

}  // namespace grx
