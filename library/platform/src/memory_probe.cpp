#include "platform/memory_probe.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace grx::platform {

namespace {

constexpr std::size_t kChunk = 4096;

// Copies size bytes from `from` to `to` inside this process; false when either side faults.
bool CopyWithinProcess(void* to, const void* from, std::size_t size) {
  iovec local{to, size};
  iovec remote{const_cast<void*>(from), size};
  const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return n == static_cast<ssize_t>(size);
}

bool WriteWithinProcess(void* to, const void* from, std::size_t size) {
  iovec local{const_cast<void*>(from), size};
  iovec remote{to, size};
  const ssize_t n = process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
  return n == static_cast<ssize_t>(size);
}

}  // namespace

bool CanRead(const void* address, std::size_t size) {
  if (address == nullptr) return false;
  const int saved = errno;
  unsigned char scratch[kChunk];
  const auto* p = static_cast<const unsigned char*>(address);
  bool ok = true;
  for (std::size_t done = 0; ok && done < size; done += kChunk) {
    const std::size_t n = size - done < kChunk ? size - done : kChunk;
    ok = CopyWithinProcess(scratch, p + done, n);
  }
  errno = saved;
  return ok;
}

bool CanWrite(void* address, std::size_t size) {
  if (address == nullptr) return false;
  const int saved = errno;
  unsigned char scratch[kChunk];
  auto* p = static_cast<unsigned char*>(address);
  bool ok = true;
  // Read the bytes and write them back: a read-only page fails the write, and the caller's
  // data stays as it was.
  for (std::size_t done = 0; ok && done < size; done += kChunk) {
    const std::size_t n = size - done < kChunk ? size - done : kChunk;
    ok = CopyWithinProcess(scratch, p + done, n) && WriteWithinProcess(p + done, scratch, n);
  }
  errno = saved;
  return ok;
}

bool CanReadText(const char* text, std::size_t max_bytes) {
  if (text == nullptr) return false;
  const int saved = errno;
  bool ok = true;
  std::size_t done = 0;
  while (done < max_bytes) {
    // Probe up to the end of the current page so that a text ending just before an
    // unreadable page still passes.
    const auto addr = reinterpret_cast<std::uintptr_t>(text + done);
    std::size_t n = kChunk - (addr % kChunk);
    if (n > max_bytes - done) n = max_bytes - done;
    char scratch[kChunk];
    if (!CopyWithinProcess(scratch, text + done, n)) {
      ok = false;
      break;
    }
    if (std::memchr(scratch, 0, n) != nullptr) break;
    done += n;
  }
  errno = saved;
  return ok;
}

}  // namespace grx::platform
