// Waiting on one descriptor with poll: an internal helper of the platform sources.
//
// Thread-safety: a pure function of its arguments; any thread.
#pragma once

#include <cstdint>

namespace grx::platform::detail {

// Polls the descriptor for events for up to milliseconds, repeating after signals with the
// time left. The result of poll: 1 with revents set, 0 when the time ran out, -1 with errno
// on a failure.
int PollFor(int descriptor, short events, uint32_t milliseconds, short& revents);

}  // namespace grx::platform::detail
