/*
 * Serves a named pipe through a Unix listening socket. The constructor checks the name, finds the
 * socket folder and listens, and throws at the first step that fails. Start runs Run on its own
 * thread, which accepts in timed slices and wraps each connection as a ThreadedByteStream for the
 * callback. Stop sets stopping_ under mutex_, wakes any retry pause, joins the thread and only
 * then closes the listener, so Run never accepts on a closed one.
 */
#include "net/pipe_listener.h"

#include <stdexcept>
#include <utility>

#include "net/pipe_channel.h"
#include "net/threaded_byte_stream.h"
#include "platform/paths.h"
#include "platform/pipe_dir.h"
#include "transport/pipe_path.h"

namespace qx {

namespace {

// How often the accepting thread looks whether the listener is stopping.
constexpr uint32_t kAcceptSliceMs = 200;
// After a failed accept (out of descriptors, say) the next try waits this long.
constexpr std::chrono::milliseconds kRetryPause{100};

[[noreturn]] void Refuse(const std::string& pipe_path, const grx::platform::PipeStatus& status) {
  throw std::runtime_error("cannot serve the pipe " + pipe_path + ": " +
                           grx::platform::PipeErrorText(status.code) + " (" + std::to_string(status.code) + ")");
}

}  // namespace

PipeListener::PipeListener(asio::io_context& io, const std::string& name, OnAccept on_accept, ServerLog& log)
    : io_(io), on_accept_(std::move(on_accept)), log_(log), pipe_path_(grx::PipeDisplayPath(".", name)) {
  // Each step runs only while the status is still good, so the code of the first failure is the
  // one reported.
  grx::platform::PipeStatus status{grx::CheckPipeAddress(".", name), 0};
  std::string dir;
  if (status.Ok()) status = grx::platform::PipeSocketDir(dir);
  if (status.Ok()) status = grx::platform::UnixListener::Listen(grx::platform::JoinPath(dir, name), listener_);
  if (!status.Ok()) Refuse(pipe_path_, status);
}

PipeListener::~PipeListener() { Stop(); }

void PipeListener::Start() { thread_ = std::thread([this] { Run(); }); }

void PipeListener::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_wait_.notify_all();
  if (thread_.joinable()) thread_.join();
  listener_.Close();
}

void PipeListener::Run() {
  unsigned long long accepted = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    grx::platform::UnixStreamSocket connection;
    // Waits at most kAcceptSliceMs, so the join in Stop waits for about one slice plus any
    // callback under way.
    const grx::platform::PipeStatus status = listener_.Accept(kAcceptSliceMs, connection);
    if (!status.Ok()) {
      log_.Info("accept on %s failed: %s", pipe_path_.c_str(), grx::platform::PipeErrorText(status.code).c_str());
      std::unique_lock lock(mutex_);
      // The pause ends early when Stop sets stopping_, and the check at the top of the loop then
      // returns.
      stop_wait_.wait_for(lock, kRetryPause, [this] { return stopping_; });
      continue;
    }
    if (!connection.IsOpen()) continue;  // nobody came within the slice
    std::string peer = "pipe " + pipe_path_ + " #" + std::to_string(++accepted);
    // Counted before the hand-off. The end callback holds its own copy of live_, so the count
    // stays valid after the listener is gone.
    live_->Add();
    on_accept_(std::make_unique<ThreadedByteStream>(
        io_, std::make_unique<PipeChannel>(std::move(connection), std::move(peer)), [live = live_] { live->Done(); }));
  }
}

}  // namespace qx
