// OwnedFd: the owner of one file descriptor (device, pty, Unix socket), closed when the owner
// goes. Moves hand the descriptor over; copies are not allowed.
//
// Thread-safety: an OwnedFd is used by one thread at a time.
#pragma once

namespace grx::platform {

class OwnedFd {
 public:
  OwnedFd() noexcept = default;
  explicit OwnedFd(int descriptor) noexcept : descriptor_(descriptor) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept;
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  bool IsOpen() const noexcept { return descriptor_ >= 0; }
  int Get() const noexcept { return descriptor_; }

  // Closes the descriptor now (a failing close is not reported: there is nothing a caller
  // could do about it). The errno of the caller survives.
  void Reset() noexcept;

 private:
  int descriptor_ = -1;
};

}  // namespace grx::platform
