// PipeListener: serves the named pipe \\.\pipe\NAME, which on this system is the Unix socket
// NAME in the pipe folder (platform/pipe_dir.h), the socket the client library opens for
// HOST=. and PIPE=NAME. Any number of clients at once; each connection runs on a thread of
// its own (ThreadedByteStream) and is handed to the callback as a ByteStream. The socket
// file is made readable and writable by the owner only, a file left by a server that died
// is replaced, and a pipe another live server serves is refused.
//
// Thread-safety: the constructor, Start, Stop and WaitConnectionsEnded from the owning
// thread; the callback runs on the listener's accepting thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/server_log.h"
#include "net/byte_stream.h"
#include "net/live_streams.h"
#include "platform/unix_socket.h"

namespace qx {

class PipeListener {
 public:
  using OnAccept = std::function<void(std::unique_ptr<ByteStream>)>;

  // Creates the pipe's socket and listens; throws std::runtime_error naming the pipe when
  // it cannot (a name that could leave the pipe folder, a pipe already served, ...).
  PipeListener(asio::io_context& io, const std::string& name, OnAccept on_accept, ServerLog& log);
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  void Start();
  // Stops accepting and removes the socket file; connections already handed out go on.
  void Stop();
  // Waits until every connection handed out has ended its worker thread.
  bool WaitConnectionsEnded(std::chrono::milliseconds limit) { return live_->WaitNone(limit); }

  // "\\.\pipe\NAME", as clients name it.
  const std::string& PipePath() const { return pipe_path_; }
  const std::string& SocketPath() const { return listener_.Path(); }

 private:
  void Run();

  asio::io_context& io_;
  OnAccept on_accept_;
  ServerLog& log_;
  std::string pipe_path_;
  grx::platform::UnixListener listener_;
  std::shared_ptr<LiveStreams> live_ = std::make_shared<LiveStreams>();
  std::mutex mutex_;
  std::condition_variable stop_wait_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qx
