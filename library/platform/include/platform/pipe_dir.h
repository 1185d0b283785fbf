// Where named pipes live on this machine. A pipe \\HOST\pipe\NAME is the Unix socket NAME in
// one folder: $GRXLINK_PIPE_DIR when set, else $XDG_RUNTIME_DIR/grxpipe, else
// /tmp/grxpipe-<uid>. The folder is created with owner-only permissions. HOST must name this
// machine: pipes are never reached over the network.
//
// Thread-safety: both functions may be called from any thread (they read the environment,
// which the program must not change at the same time).
#pragma once

#include <string>
#include <string_view>

#include "platform/pipe_error.h"

namespace grx::platform {

// The pipe folder, created when missing. The default folders must be directories (not
// links) owned by the current user and closed to everybody else, or they are refused with
// kAccessDenied: another user could otherwise place or watch the sockets. A folder named by
// $GRXLINK_PIPE_DIR is the user's explicit choice and only has to be a directory.
PipeStatus PipeSocketDir(std::string& dir);

// Whether host names this machine: empty, ".", "localhost", or this machine's name or the
// first label of it, compared without regard to case.
bool IsThisMachine(std::string_view host);

}  // namespace grx::platform
