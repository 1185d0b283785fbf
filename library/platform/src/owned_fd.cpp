#include "platform/owned_fd.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace grx::platform {

OwnedFd::~OwnedFd() { Reset(); }

OwnedFd::OwnedFd(OwnedFd&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    Reset();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

void OwnedFd::Reset() noexcept {
  if (descriptor_ < 0) return;
  const int saved = errno;
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  ::close(descriptor_);
  descriptor_ = -1;
  errno = saved;
}

}  // namespace grx::platform
