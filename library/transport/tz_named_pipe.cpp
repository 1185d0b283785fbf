/*
 * Gives a session a byte stream over a named pipe, carried by a Unix stream socket in the pipe
 * folder. The constructor checks the address and finds the folder, then either listens (empty
 * host, server end) or connects with a busy wait (client end). Accept on the server end builds new
 * objects through the AcceptedEnd constructor, each owning one connected socket. Read and Write
 * loop until count bytes have moved and report failure through the last error and the return
 * value, never by raising. WaitForData polls with Peek and short readable waits, and Disconnect
 * clears what it recorded and shuts the connection down.
 */
#include "transport/tz_named_pipe.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/pipe_dir.h"
#include "platform/win1251.h"
#include "transport/pipe_path.h"

namespace grx {

namespace {

// Format arguments: the pipe code, its text, and the displayed pipe path.
constexpr std::string_view kCreateFailed = "Ошибка %d: '%s' при создании канала '%s'"_w1251;
constexpr std::string_view kCallFailed = "Ошибка %d: '%s' в функции '%s'"_w1251;

// Sets the last error first (when there is a system one), so a handler can read both the system
// error and the pipe code the exception carries.
[[noreturn]] void RaiseCallFailure(const platform::PipeStatus& status, const char* function) {
  if (status.system_error != 0) platform::SetLastError(status.system_error);
  throw EPipeError(
      Format(kCallFailed.data(), status.code, platform::PipeErrorText(status.code).c_str(), function), status.code);
}

// Peek failures that mean the other end has gone rather than that something is wrong here.
bool IsBrokenPipe(int code) {
  return code == platform::pipe_code::kBrokenPipe || code == platform::pipe_code::kBadPipe ||
         code == platform::pipe_code::kNoData || code == platform::pipe_code::kPipeNotConnected;
}

}  // namespace

TZNamedPipe::TZNamedPipe(const std::string& host, const std::string& pipe_name)
    : pipe_path_(PipeDisplayPath(host, pipe_name)), server_side_(host.empty()) {
  // Each step runs only while the previous one succeeded, so the first failure is the one
  // reported.
  platform::PipeStatus status{CheckPipeAddress(host, pipe_name), 0};
  std::string dir;
  if (status.Ok()) status = platform::PipeSocketDir(dir);
  if (status.Ok()) {
    const std::string socket_path = platform::JoinPath(dir, pipe_name);
    status = server_side_ ? platform::UnixListener::Listen(socket_path, listener_)
                          : platform::UnixStreamSocket::Connect(socket_path, kBusyWaitMs, connection_);
  }
  if (!status.Ok()) {
    if (status.system_error != 0) platform::SetLastError(status.system_error);
    throw EPipeError(Format(kCreateFailed.data(), status.code, platform::PipeErrorText(status.code).c_str(),
                            pipe_path_.c_str()),
                     status.code);
  }
  // Only the client end counts as connected; the server end just listens.
  connected_ = !server_side_;
}

TZNamedPipe::TZNamedPipe(AcceptedEnd, platform::UnixStreamSocket connection, std::string pipe_path)
    : pipe_path_(std::move(pipe_path)), server_side_(true), connected_(true), connection_(std::move(connection)) {}

TZNamedPipe::~TZNamedPipe() { Disconnect(); }

std::unique_ptr<TZNamedPipe> TZNamedPipe::Accept(uint32_t timeout_ms) {
  // Calling Accept on a client end fails as an invalid function.
  if (!listener_.IsListening()) RaiseCallFailure({platform::pipe_code::kInvalidFunction, 0}, "ConnectNamedPipe");
  platform::UnixStreamSocket connection;
  const platform::PipeStatus status = listener_.Accept(timeout_ms, connection);
  if (!status.Ok()) RaiseCallFailure(status, "ConnectNamedPipe");
  // An Ok status with no open connection means no client came within timeout_ms.
  if (!connection.IsOpen()) return nullptr;
  return std::make_unique<TZNamedPipe>(AcceptedEnd{}, std::move(connection), pipe_path_);
}

int32_t TZNamedPipe::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  while (total < count) {
    // Each Receive asks only for the bytes still missing: with count 10 and 4 already read, it
    // asks for 6 at out + 4.
    const platform::PipeTransfer got =
        connection_.Receive(std::span<uint8_t>(out + total, static_cast<std::size_t>(count - total)));
    if (!got.status.Ok()) {
      platform::SetLastError(got.status.system_error);
      // Bytes already read are dropped from the result: the caller sees 0, not the partial total.
      return 0;
    }
    if (got.count == 0) {
      // The other end has gone: a short count, and a last error that says why.
      platform::SetLastError(EPIPE);
      break;
    }
    total += static_cast<int32_t>(got.count);
  }
  return total;
}

int32_t TZNamedPipe::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t total = 0;
  while (total < count) {
    const platform::PipeTransfer put =
        connection_.Send(std::span<const uint8_t>(in + total, static_cast<std::size_t>(count - total)));
    if (!put.status.Ok()) {
      platform::SetLastError(put.status.system_error);
      return 0;
    }
    // A zero-byte send ends the loop with a short count and no error.
    if (put.count == 0) break;
    total += static_cast<int32_t>(put.count);
  }
  return total;
}

// Ignores both arguments.
int64_t TZNamedPipe::Seek(int64_t, SeekOrigin) { return 0; }

void TZNamedPipe::Disconnect() {
  // Makes a second call, such as the destructor after an explicit Disconnect, do nothing.
  if (!connected_) return;
  connected_ = false;
  bytes_available_ = 0;
  // Sends are unbuffered here, so there is nothing to flush; shutting the connection down
  // lets the other end see the end at once.
  connection_.Shutdown();
}

bool TZNamedPipe::WaitForData(uint32_t milliseconds) {
  const uint32_t start = platform::TickCount();
  bytes_available_ = 0;
  // The server end has no connection of its own: nobody is on the other end of it.
  if (!connection_.IsOpen()) return true;
  for (;;) {
    const platform::PeekResult peeked = connection_.Peek();
    switch (peeked.state) {
      case platform::PeekState::kData:
        // Peek only shows that some data is waiting, so 1 is a lower bound, not the amount.
        bytes_available_ = 1;
        return true;
      case platform::PeekState::kEnded:
        // An ended stream counts as ready so the following Read sees the end.
        return true;
      case platform::PeekState::kFailed:
        if (IsBrokenPipe(peeked.status.code)) return true;
        RaiseCallFailure(peeked.status, "PeekNamedPipe");
      case platform::PeekState::kEmpty:
        break;
    }
    // Unsigned subtraction keeps elapsed correct even when the tick counter wraps past zero.
    const uint32_t elapsed = platform::TickCount() - start;
    if (elapsed >= milliseconds) return false;
    // A step ends early when something arrives, so data is seen at once.
    connection_.WaitReadable(std::min(kWaitStepMs, milliseconds - elapsed));
  }
}

}  // namespace grx
