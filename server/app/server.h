// Server: a running qxserver. It binds the listeners, runs the network on a small pool of
// threads, checks passwords on a thread of its own, keeps the sessions (forgetting those left
// detached for too long), optionally runs the market simulator, and stops cleanly. Tests run
// one in-process as well as the qxserver program does.
//
// Thread-safety: Start, Listeners and Stop from the owning thread; the rest runs on the
// server's threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/server_log.h"
#include "engine/market_simulator.h"
#include "market/market.h"
#include "net/frame_connection.h"
#include "net/pipe_listener.h"
#include "net/serial_listener.h"
#include "net/tcp_listener.h"
#include "protocol/dispatcher.h"
#include "security/server_keys.h"
#include "session/session_registry.h"

namespace qx {

struct ListenSpec {
  ListenerKind kind = ListenerKind::kPlain;
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: the system chooses
};

struct ServerOptions {
  std::vector<ListenSpec> listeners;
  std::vector<std::string> pipes;             // named pipes \\.\pipe\NAME, by NAME
  std::vector<SerialLineSpec> serial_lines;  // serial devices, or pseudo-terminals to make
  int threads = 2;
  DispatchOptions dispatch;
  ConnectionOptions connection;
  double simulate_rate = 0;  // orders per second, 0: off
  std::chrono::seconds linger{600};
  // The server's key profile in the registry stand-in file (an empty name: its current one),
  // opened when the server is made; none: no crypto.
  std::optional<std::string> profile;
};

struct BoundListener {
  ListenerKind kind;
  std::string address;
  uint16_t port;
  // Pipes and serial lines: what the listening line names instead of an address and port,
  // e.g. "pipe \\.\pipe\q1 (/run/user/1000/grxpipe/q1)" or "serial /dev/pts/7".
  std::string where;
};

class Server {
 public:
  // Throws std::runtime_error when the key profile cannot be opened.
  Server(std::shared_ptr<Market> market, ServerOptions options, ServerLog& log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds every listener and starts the threads. Throws std::system_error when an address
  // cannot be bound, std::runtime_error when a pipe cannot be served or a serial line opened
  // (nothing is left running then).
  void Start();
  std::vector<BoundListener> Listeners() const;
  // Ends every connection and joins the threads; idempotent.
  void Stop();

  SessionRegistry& Registry() { return registry_; }
  Market& TheMarket() { return *market_; }

 private:
  void SchedulePurge();
  void OnAccept(std::unique_ptr<ByteStream> stream, ListenerKind kind);

  std::shared_ptr<Market> market_;
  ServerOptions options_;
  ServerLog& log_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool slow_work_{1};
  asio::steady_timer purge_;
  ServerKeys keys_;
  SessionRegistry registry_;
  Dispatcher dispatcher_;
  ConnectionSet connections_;
  std::vector<std::shared_ptr<TcpListener>> listeners_;
  std::vector<std::unique_ptr<PipeListener>> pipe_listeners_;
  std::vector<std::unique_ptr<SerialListener>> serial_listeners_;
  std::vector<std::thread> threads_;
  std::unique_ptr<MarketSimulator> simulator_;
  bool running_ = false;
};

}  // namespace qx
