/*
 * Waits in poll on one descriptor, retrying after signals with only the time that is left.
 */
#include "poll_wait.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"

namespace grx::platform::detail {

int PollFor(int descriptor, short events, uint32_t milliseconds, short& revents) {
  const uint32_t start = TickCount();
  for (;;) {
    // Unsigned subtraction keeps elapsed correct even when TickCount wraps around between the two
    // reads.
    const uint32_t elapsed = TickCount() - start;
    pollfd entry{descriptor, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(elapsed >= milliseconds ? 0 : milliseconds - elapsed));
    if (ready >= 0) {
      revents = entry.revents;
      return ready;
    }
    if (errno != EINTR) return -1;
  }
}

}  // namespace grx::platform::detail
