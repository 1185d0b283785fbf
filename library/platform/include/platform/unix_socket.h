// Unix stream sockets: the Linux form of named pipes. UnixStreamSocket is one connected end
// (client, or a client accepted by a server); UnixListener is a server waiting for clients
// at a socket file.
//
// Failures come back as a PipeStatus (platform/pipe_error.h): the pipe code the transport
// reports, and the errno behind it. Nothing here raises SIGPIPE: sends use MSG_NOSIGNAL.
// Interrupted calls (EINTR) are repeated.
//
// Thread-safety: each object is used by one thread at a time. Different objects, including
// the sockets a listener handed out and the listener itself, may be used on different
// threads at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/owned_fd.h"
#include "platform/pipe_error.h"

namespace grx::platform {

// The outcome of one receive or send: bytes transferred, or a failure. A receive of 0 bytes
// with status Ok means the other end has ended the connection.
struct PipeTransfer {
  std::size_t count = 0;
  PipeStatus status;
};

enum class PeekState {
  kData,   // at least one byte is waiting
  kEmpty,  // nothing waiting, the connection is up
  kEnded,  // the other end has ended the connection
  kFailed  // see the status
};

struct PeekResult {
  PeekState state = PeekState::kEmpty;
  PipeStatus status;
};

class UnixStreamSocket {
 public:
  UnixStreamSocket() = default;  // absent: every call fails with kInvalidHandle
  explicit UnixStreamSocket(OwnedFd descriptor) : descriptor_(std::move(descriptor)) {}

  // Connects to the server listening at path. While the server's queue of waiting clients
  // is full, waits up to busy_wait_ms for room; then fails with kPipeBusy. A path that is
  // too long for a socket address fails with kFilenameTooLong.
  static PipeStatus Connect(const std::string& path, uint32_t busy_wait_ms, UnixStreamSocket& out);

  bool IsOpen() const { return descriptor_.IsOpen(); }

  // One blocking receive of at most buffer.size() bytes.
  PipeTransfer Receive(std::span<uint8_t> buffer);

  // One blocking send of at most bytes.size() bytes.
  PipeTransfer Send(std::span<const uint8_t> bytes);

  // Looks at the next byte without removing it and without waiting.
  PeekResult Peek();

  // Waits up to milliseconds until a byte, the end of the connection or an error can be
  // read; returns whether that happened.
  bool WaitReadable(uint32_t milliseconds);

  // Ends the connection in both directions; the other end reads the end of the stream. The
  // descriptor stays open until Close or destruction. Never fails.
  void Shutdown();

  void Close() { descriptor_.Reset(); }

 private:
  OwnedFd descriptor_;
};

class UnixListener {
 public:
  UnixListener() = default;
  ~UnixListener();
  UnixListener(UnixListener&& other) noexcept;
  UnixListener& operator=(UnixListener&& other) noexcept;
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  // Creates the socket file at path, readable and writable by the owner only, and listens.
  // A socket file left behind by a server that has gone is replaced; a live server at the
  // path fails with kPipeBusy; anything at the path that is not a socket is left alone and
  // fails with kAccessDenied.
  static PipeStatus Listen(const std::string& path, UnixListener& out);

  bool IsListening() const { return descriptor_.IsOpen(); }
  const std::string& Path() const { return path_; }

  // Waits up to timeout_ms for a client. Ok with connection open: a client; Ok with
  // connection absent: the time ran out; otherwise a failure.
  PipeStatus Accept(uint32_t timeout_ms, UnixStreamSocket& connection);

  // Stops listening and removes the socket file, unless another server has replaced it.
  void Close();

 private:
  OwnedFd descriptor_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace grx::platform
