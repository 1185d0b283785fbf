/*
 * Opens data-set files step by step through descriptors: the root directory, then the data set
 * relative to it, then the file relative to that, each without following a final symbolic link.
 * Names are checked first, and the opened file's type and size are checked before any read. Fd
 * closes each descriptor on every return path. ReadWholeFile reads a file named by the operator
 * through a stream instead.
 */
#include "os/data_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qx {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// ELOOP is what O_NOFOLLOW gives when the last name is a symbolic link.
DataFileError FromErrno(int error) {
  switch (error) {
    case ENOENT: return DataFileError::kNotFound;
    case ELOOP: return DataFileError::kLink;
    case ENOTDIR: return DataFileError::kNotFound;
    default: return DataFileError::kUnreadable;
  }
}

}  // namespace

bool IsSafeName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // The cast keeps bytes of 0x80 and above, which a signed char would make negative, from counting
  // as control characters. So "..x" and non-ASCII names pass, and "a/b" does not.
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

DataFileResult ReadDataSetFile(const std::string& root, std::string_view dataset, std::string_view file,
                               std::size_t max_bytes) {
  if (!IsSafeName(dataset) || !IsSafeName(file)) return {DataFileError::kUnsafeName, {}};
  const Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0) return {DataFileError::kUnreadable, {}};
  const Fd set_fd(::openat(root_fd.get(), std::string(dataset).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (set_fd.get() < 0) {
    // errno is saved before fstatat can change it.
    const int error = errno;
    // O_NOFOLLOW with O_DIRECTORY reports a link as "not a directory"; tell the two apart.
    struct stat st{};
    if (::fstatat(root_fd.get(), std::string(dataset).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return {DataFileError::kLink, {}};
    return {FromErrno(error), {}};
  }
  // O_NONBLOCK: a FIFO placed in the folder must not hold the server up.
  const Fd file_fd(::openat(set_fd.get(), std::string(file).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file_fd.get() < 0) return {FromErrno(errno), {}};
  struct stat st{};
  if (::fstat(file_fd.get(), &st) != 0) return {DataFileError::kUnreadable, {}};
  if (!S_ISREG(st.st_mode)) return {DataFileError::kNotRegular, {}};
  // Checked before allocating; a size equal to max_bytes is allowed.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return {DataFileError::kTooLarge, {}};
  DataFileResult result;
  result.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < result.bytes.size()) {
    const ssize_t n = ::read(file_fd.get(), result.bytes.data() + done, result.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error ends the loop, and the result keeps only the bytes read.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  result.bytes.resize(done);
  return result;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  // For an empty file the insertion reads nothing. Only the input stream is checked, so an empty
  // string comes back.
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return text.str();
}

}  // namespace qx
