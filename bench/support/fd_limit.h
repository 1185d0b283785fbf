// The process's open-file limit. Benchmarks that hold hundreds of sessions need more
// descriptors than the usual soft limit of 1024 (each client session holds a socket and its
// log file, the server a socket per session); the soft limit may be raised up to the hard one
// without privileges.
#pragma once

#include <cstdint>

namespace grx::bench {

struct FileLimit {
  uint64_t soft;
  uint64_t hard;
};

// Raises the soft limit to the hard one (child processes started afterwards inherit it) and
// gives the limits now in force.
FileLimit RaiseFileLimit();

}  // namespace grx::bench
