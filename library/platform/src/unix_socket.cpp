/*
 * Unix-domain stream sockets for a client and a listening server, with failures reported as a
 * PipeStatus that carries the errno. A client socket comes from Connect or from
 * UnixListener::Accept, and Receive, Send and Peek retry when a signal interrupts them (EINTR).
 * Listen refuses anything at the path that is not a socket, and it removes an existing socket only
 * when a probing Connect is refused. It records the new file's device and inode so that Close
 * unlinks only that file.
 */
#include "platform/unix_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "poll_wait.h"

namespace grx::platform {

namespace {

using detail::PollFor;

constexpr int kListenBacklog = 16;

PipeStatus FailureFromErrno() { return PipeFailure(errno); }

// The socket address of a path; false when the path does not fit (or holds a zero byte,
// which would silently cut it short).
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  // Zeroing first and the >= test leave at least one zero byte after the path, so sun_path is
  // always terminated.
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  if (path.find('\0') != std::string::npos) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// An embedded zero byte gives kInvalidName; any other MakeAddress refusal, the empty path
// included, gives kFilenameTooLong.
PipeStatus AddressFailure(const std::string& path) {
  if (path.find('\0') != std::string::npos) return PipeStatus{pipe_code::kInvalidName, EINVAL};
  return PipeStatus{pipe_code::kFilenameTooLong, ENAMETOOLONG};
}

int NewSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

void SetSendTimeout(int descriptor, uint32_t milliseconds) {
  // For example, 2500 ms becomes 2 s and 500000 us, while 0 gives a zero timeval, which clears the
  // time-out.
  timeval wait{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>(milliseconds % 1000) * 1000};
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}


}  // namespace

// out is closed first and assigned only after a completed connect, so every failure leaves it
// closed; early returns release the descriptor through OwnedFd.
PipeStatus UnixStreamSocket::Connect(const std::string& path, uint32_t busy_wait_ms, UnixStreamSocket& out) {
  out.Close();
  sockaddr_un address;
  if (!MakeAddress(path, address)) return AddressFailure(path);
  OwnedFd descriptor(NewSocket());
  if (!descriptor.IsOpen()) return FailureFromErrno();
  // A Unix socket connect waits for room in a full listen queue for as long as the send
  // time-out allows and then fails with EAGAIN; that bounds the wait for a busy server.
  // (A send time-out of 0 would mean "wait for ever", hence at least 1 ms.)
  SetSendTimeout(descriptor.Get(), busy_wait_ms == 0 ? 1 : busy_wait_ms);
  for (;;) {
    if (::connect(descriptor.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EISCONN) break;  // an interrupted attempt that completed meanwhile
    return FailureFromErrno();
  }
  // Transfers block without a time-out of their own; the session bounds its waits itself.
  SetSendTimeout(descriptor.Get(), 0);
  out = UnixStreamSocket(std::move(descriptor));
  return {};
}

// A count of 0 with an OK status means the peer closed its end or the buffer was empty.
PipeTransfer UnixStreamSocket::Receive(std::span<uint8_t> buffer) {
  if (!IsOpen()) return PipeTransfer{0, PipeStatus{pipe_code::kInvalidHandle, EBADF}};
  for (;;) {
    const ssize_t received = ::recv(descriptor_.Get(), buffer.data(), buffer.size(), 0);
    if (received >= 0) return PipeTransfer{static_cast<std::size_t>(received), {}};
    if (errno != EINTR) return PipeTransfer{0, FailureFromErrno()};
  }
}

PipeTransfer UnixStreamSocket::Send(std::span<const uint8_t> bytes) {
  if (!IsOpen()) return PipeTransfer{0, PipeStatus{pipe_code::kInvalidHandle, EBADF}};
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE; a
    // partial send returns the count actually sent.
    const ssize_t sent = ::send(descriptor_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return PipeTransfer{static_cast<std::size_t>(sent), {}};
    if (errno != EINTR) return PipeTransfer{0, FailureFromErrno()};
  }
}

// Checks one byte without consuming it or blocking, to tell waiting data, an orderly close by the
// peer and nothing-yet apart.
PeekResult UnixStreamSocket::Peek() {
  if (!IsOpen()) return PeekResult{PeekState::kFailed, PipeStatus{pipe_code::kInvalidHandle, EBADF}};
  uint8_t byte = 0;
  for (;;) {
    const ssize_t seen = ::recv(descriptor_.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (seen > 0) return PeekResult{PeekState::kData, {}};
    if (seen == 0) return PeekResult{PeekState::kEnded, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return PeekResult{PeekState::kEmpty, {}};
    return PeekResult{PeekState::kFailed, FailureFromErrno()};
  }
}

bool UnixStreamSocket::WaitReadable(uint32_t milliseconds) {
  if (!IsOpen()) return true;  // the next call reports the absent handle
  short revents = 0;
  // Any nonzero result counts as ready, so a failed poll also returns true.
  return PollFor(descriptor_.Get(), POLLIN, milliseconds, revents) != 0;
}

void UnixStreamSocket::Shutdown() {
  if (IsOpen()) ::shutdown(descriptor_.Get(), SHUT_RDWR);
}

UnixListener::~UnixListener() { Close(); }

UnixListener::UnixListener(UnixListener&& other) noexcept
    : descriptor_(std::move(other.descriptor_)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_) {
  other.path_.clear();
}

UnixListener& UnixListener::operator=(UnixListener&& other) noexcept {
  if (this != &other) {
    // Close first releases the socket file held before, and unlinks it if it is still ours.
    Close();
    descriptor_ = std::move(other.descriptor_);
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
    other.path_.clear();
  }
  return *this;
}

PipeStatus UnixListener::Listen(const std::string& path, UnixListener& out) {
  out.Close();
  sockaddr_un address;
  if (!MakeAddress(path, address)) return AddressFailure(path);

  struct stat existing{};
  // lstat does not follow links, so a symbolic link at the path is refused as a non-socket.
  if (::lstat(path.c_str(), &existing) == 0) {
    // Only a socket is ever removed, and only when nobody answers on it any more.
    if (!S_ISSOCK(existing.st_mode)) return PipeStatus{pipe_code::kAccessDenied, EEXIST};
    UnixStreamSocket probe;
    // Success or EAGAIN (a full queue) means a live server owns the path. ECONNREFUSED means
    // nobody listens, so the file is removed, and other errors are returned as they are.
    const PipeStatus probed = UnixStreamSocket::Connect(path, 0, probe);
    if (probed.Ok() || probed.system_error == EAGAIN) return PipeStatus{pipe_code::kPipeBusy, EADDRINUSE};
    if (probed.system_error != ECONNREFUSED) return probed;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return FailureFromErrno();
  } else if (errno != ENOENT) {
    return FailureFromErrno();
  }

  OwnedFd descriptor(NewSocket());
  if (!descriptor.IsOpen()) return FailureFromErrno();
  if (::bind(descriptor.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return FailureFromErrno();
  struct stat created{};
  // Device and inode are read right after bind. If any step fails, the bound file is removed, with
  // the status taken before unlink can change errno.
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::lstat(path.c_str(), &created) != 0 ||
      ::listen(descriptor.Get(), kListenBacklog) != 0) {
    const PipeStatus failure = FailureFromErrno();
    ::unlink(path.c_str());
    return failure;
  }
  out.descriptor_ = std::move(descriptor);
  out.path_ = path;
  out.device_ = created.st_dev;
  out.inode_ = created.st_ino;
  return {};
}

PipeStatus UnixListener::Accept(uint32_t timeout_ms, UnixStreamSocket& connection) {
  connection.Close();
  if (!IsListening()) return PipeStatus{pipe_code::kInvalidHandle, EBADF};
  // Unsigned subtraction keeps elapsed right across a counter wrap. Each pass polls only for the
  // time left: timeout_ms 500 with 120 elapsed waits 380 ms, and once elapsed reaches the time-out
  // the poll waits 0.
  const uint32_t start = TickCount();
  for (;;) {
    const uint32_t elapsed = TickCount() - start;
    short revents = 0;
    const int ready = PollFor(descriptor_.Get(), POLLIN, elapsed >= timeout_ms ? 0 : timeout_ms - elapsed, revents);
    if (ready < 0) return FailureFromErrno();
    // A time-out returns OK with connection still closed.
    if (ready == 0) return {};
    const int accepted = ::accept4(descriptor_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) {
      connection = UnixStreamSocket(OwnedFd(accepted));
      return {};
    }
    // A client that gave up between the poll and the accept is no failure of the server.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
    return FailureFromErrno();
  }
}

void UnixListener::Close() {
  if (!descriptor_.IsOpen()) return;
  descriptor_.Reset();
  struct stat current{};
  const int saved = errno;
  // errno is restored after lstat and unlink. The file is removed only if its device and inode
  // still match those recorded at Listen, so a file someone else put at the path stays.
  if (::lstat(path_.c_str(), &current) == 0 && current.st_dev == device_ && current.st_ino == inode_)
    ::unlink(path_.c_str());
  errno = saved;
  path_.clear();
}

}  // namespace grx::platform
