// Names of named pipes: the \\HOST\pipe\NAME form the session and its messages use, and the
// check that a host and name can be served on this machine.
//
// Thread-safety: pure functions (IsThisMachine reads the host name), callable from any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace grx {

// "\\HOST\pipe\NAME", with "." for an empty host.
std::string PipeDisplayPath(std::string_view host, std::string_view name);

// 0 when the pipe can be opened here; platform::pipe_code::kBadNetPath when the host is not
// this machine (pipes are never reached over the network); kInvalidName when the name
// could leave the pipe folder or names nothing: empty, ".", "..", a slash or a zero byte.
int CheckPipeAddress(std::string_view host, std::string_view name);

}  // namespace grx
