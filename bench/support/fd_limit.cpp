/*
 * Raises the soft open-file limit to the hard one when lower and reports the limits in force; {0,
 * 0} when they cannot be read.
 */
#include "support/fd_limit.h"

#include <sys/resource.h>

namespace grx::bench {

FileLimit RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {0, 0};
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // On failure the old limits are reported unchanged.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return {static_cast<uint64_t>(limit.rlim_cur), static_cast<uint64_t>(limit.rlim_max)};
}

}  // namespace grx::bench
