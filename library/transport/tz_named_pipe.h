// TZNamedPipe: the session's byte stream over a named pipe (module ZPipes). On Linux a pipe
// \\HOST\pipe\NAME is the Unix stream socket NAME in the pipe folder (platform/pipe_dir.h);
// HOST must be this machine.
//
// A non-empty host gives the client end, connected once constructed. An empty host gives
// the server end: it listens at the pipe's socket and is itself never connected; Accept
// hands out one connected end per client, so a server can serve clients one after the
// other or several at once (each end on its own thread).
//
// Transfers never raise: Read and Write return 0 on failure, or a short count when the
// other end has gone. There is no read time-out inside Read; the session calls WaitForData
// with the pipe's time-out before it reads a reply.
//
// Thread-safety: one thread at a time per object. The ends handed out by Accept are
// independent of the server end and of each other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/exception.h"
#include "platform/unix_socket.h"
#include "transport/byte_stream.h"

namespace grx {

// Open, accept and unexpected wait failures; the help context carries the pipe error code
// (platform/pipe_error.h).
class EPipeError : public Exception {
 public:
  using Exception::Exception;
};

class TZNamedPipe final : public TByteStream {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 30000;
  // How long a client waits for a server whose queue of waiting clients is full.
  static constexpr uint32_t kBusyWaitMs = 3000;
  // WaitForData looks for data in steps of this length.
  static constexpr uint32_t kWaitStepMs = 10;

  // Opens the client end of \\host\pipe\pipe_name, or, when host is empty, creates the
  // server end. Raises EPipeError "Ошибка %d: '%s' при создании канала '%s'" (pipe code,
  // its text, \\HOST\pipe\NAME) on failure: no such pipe (2), a host that is not this
  // machine (53), a name that could leave the pipe folder (123), a busy server (231), ...
  TZNamedPipe(const std::string& host, const std::string& pipe_name);

  // Disconnect, then the handles are closed; the server end removes its socket.
  ~TZNamedPipe() override;

  // Server end: waits up to timeout_ms for a client and gives its connected end, or nullptr
  // when none came. Raises EPipeError on a failure, and on a client end.
  std::unique_ptr<TZNamedPipe> Accept(uint32_t timeout_ms);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;  // does nothing, returns 0
  // Ends the connection of a connected end (the other end reads the end of the stream).
  // Never raises.
  void Disconnect() override;

  // True as soon as a byte can be read, or when the pipe is broken (the other end has gone),
  // so that the following Read reports the failure; false when nothing came within
  // milliseconds. Looks in 10 ms steps. Raises EPipeError on any other failure.
  bool WaitForData(uint32_t milliseconds);

  void SetTimeout(uint32_t milliseconds) { timeout_ms_ = milliseconds; }
  uint32_t Timeout() const { return timeout_ms_; }

  bool Connected() const { return connected_; }
  bool ServerSide() const { return server_side_; }
  uint32_t BytesAvailable() const { return bytes_available_; }
  const std::string& PipePath() const { return pipe_path_; }

  // Only TZNamedPipe can make one: the constructor below is for Accept.
  class AcceptedEnd {
    friend class TZNamedPipe;
    AcceptedEnd() = default;
  };
  TZNamedPipe(AcceptedEnd, platform::UnixStreamSocket connection, std::string pipe_path);

 private:
  std::string pipe_path_;
  bool server_side_;
  bool connected_ = false;
  uint32_t bytes_available_ = 0;
  uint32_t timeout_ms_ = kDefaultTimeoutMs;
  platform::UnixListener listener_;
  platform::UnixStreamSocket connection_;
};

}  // namespace grx
