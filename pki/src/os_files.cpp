/*
 * Thin POSIX wrappers for the rest of the library: reading and atomically writing whole files,
 * checking that a file is private to its user, creating folder paths, resolving paths, reading the
 * environment and mapping low memory. Failures reach an optional error string built from the path
 * and strerror text, which is set only when the caller passes one.
 */
#include "os_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zpki::os {

namespace {

std::string ErrnoText(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// Loops because write may take fewer bytes than asked, and restarts calls a signal interrupted;
// any other error returns false with errno left set.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, ErrnoText(path, errno));
    return std::nullopt;
  }
  std::string bytes;
  // Reads 64 KiB at a time until read returns 0 at end of file; an interrupted read is retried,
  // not treated as a failure.
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, ErrnoText(path, errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool IsOwnerOnly(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    SetError(error, ErrnoText(path, errno));
    return false;
  }
  // Any group or other permission bit fails the check, so 640 is refused as well as 644; the
  // message shows the three octal permission digits.
  if ((st.st_mode & 077) != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    SetError(error, path + " has mode " + text + ", expected 600");
    return false;
  }
  // Tight bits are not enough: the file must also belong to the effective user.
  if (st.st_uid != ::geteuid()) {
    SetError(error, path + " belongs to another user");
    return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode, std::string* error) {
  // mkstemp replaces the six X's in place; the temporary file sits next to the target, so the
  // rename stays within one file system.
  std::string temp = path + ".tmpXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    SetError(error, ErrnoText(path, errno));
    return false;
  }
  // The mode is set and the data flushed before the rename, so the final name never shows partial
  // content or the wrong mode.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved before close, which may change errno, so the message names the first step that failed.
  const int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  SetError(error, ErrnoText(path, ok ? errno : saved));
  ::unlink(temp.c_str());
  return false;
}

bool MakeDirectories(const std::string& path, unsigned mode, std::string* error) {
  std::string partial;
  std::size_t pos = 0;
  // Creates every prefix that ends at a slash, then the whole path: "a/b/c" tries "a", "a/b" and
  // "a/b/c". The empty prefix before a leading slash is skipped.
  while (pos <= path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    partial = path.substr(0, end);
    pos = end + 1;
    if (partial.empty()) continue;
    // EEXIST is tolerated for every prefix; the closing stat then confirms that the full path is a
    // folder.
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      SetError(error, ErrnoText(partial, errno));
      return false;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetError(error, path + ": not a folder");
    return false;
  }
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(path, ignored);
  // On error absolute gives an empty path and the input comes back unchanged; otherwise dot and
  // dot-dot segments are folded lexically, without touching the disk.
  return absolute.empty() ? path : absolute.lexically_normal().string();
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void* MapLow(std::size_t size) {
  // MAP_32BIT asks Linux on x86-64 to place the mapping in the low 2 GiB; anonymous mappings start
  // zeroed.
  void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  return address == MAP_FAILED ? nullptr : address;
}

void UnmapLow(void* address, std::size_t size) { ::munmap(address, size); }

}  // namespace zpki::os
