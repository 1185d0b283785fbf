/*
 * Owns a running server. The constructor opens the key profile, then builds the session registry
 * and the dispatcher, whose slow jobs are posted to the one-thread slow_work_ pool. Start creates
 * every listener (TCP, pipe, serial), starts them, arms the 30-second purge of detached sessions,
 * launches the network threads that run io_, and starts the simulator if one was requested. Stop
 * reverses that: it stops the listeners, ends connections, drains slow work and joins the threads.
 */
#include "app/server.h"

#include <random>
#include <stdexcept>

#include "crypto/validata_error.h"

namespace qx {

namespace {

// Opens the profile only when a name was given and the dispatch options carry no profile yet.
// Library errors become std::runtime_error with the profile's name included.
ServerOptions WithProfile(ServerOptions options, ServerLog& log) {
  if (options.profile && !options.dispatch.profile) {
    try {
      options.dispatch.profile = ServerProfile::Open(*options.profile);
    } catch (const grx::EValidataError& e) {
      // The operator needs the profile's name and the library's code as well as the text.
      throw std::runtime_error("key profile \"" + *options.profile + "\": " + grx::ValidataErrorLogText(e));
    }
    log.Info("key profile %s opened: certificate %s", options.dispatch.profile->ProfileName().c_str(),
             options.dispatch.profile->CertificateName().c_str());
  }
  return options;
}

}  // namespace

// Members initialise in declaration order, so options_ already holds the opened profile and
// slow_work_ exists before dispatcher_ is built with them.
Server::Server(std::shared_ptr<Market> market, ServerOptions options, ServerLog& log)
    : market_(std::move(market)),
      options_(WithProfile(std::move(options), log)),
      log_(log),
      work_(asio::make_work_guard(io_)),
      purge_(io_),
      registry_(market_->SessionCount()),
      dispatcher_(*market_, registry_, keys_, options_.dispatch, log_,
                  [this](std::function<void()> job) { asio::post(slow_work_, std::move(job)); }) {}

// Stop is idempotent, so an explicit Stop before destruction is harmless.
Server::~Server() { Stop(); }

void Server::Start() {
  for (const ListenSpec& spec : options_.listeners)
    listeners_.push_back(std::make_shared<TcpListener>(
        io_, spec.host, spec.port, spec.kind,
        [this](std::unique_ptr<ByteStream> stream, ListenerKind kind) { OnAccept(std::move(stream), kind); }, log_));
  const auto plain = [this](std::unique_ptr<ByteStream> stream) { OnAccept(std::move(stream), ListenerKind::kPlain); };
  // Pipe and serial sessions lay their messages out as plain TCP sessions do.
  for (const std::string& name : options_.pipes)
    pipe_listeners_.push_back(std::make_unique<PipeListener>(io_, name, plain, log_));
  for (const SerialLineSpec& spec : options_.serial_lines)
    serial_listeners_.push_back(std::make_unique<SerialListener>(io_, spec, plain, log_));
  // Listeners are started only after all of them have been created.
  for (auto& l : listeners_) l->Start();
  for (auto& l : pipe_listeners_) l->Start();
  for (auto& l : serial_listeners_) l->Start();
  SchedulePurge();
  // A count below 1 is raised to 1.
  const int threads = options_.threads < 1 ? 1 : options_.threads;
  // The work_ guard keeps io_.run from returning while the loop is idle.
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  if (options_.simulate_rate > 0) {
    simulator_ = std::make_unique<MarketSimulator>(*market_, options_.simulate_rate, std::random_device{}());
    simulator_->Start();
  }
  running_ = true;
}

std::vector<BoundListener> Server::Listeners() const {
  std::vector<BoundListener> out;
  // Pipe and serial entries report kPlain with no address, because their sessions use the plain
  // layout.
  for (const auto& l : listeners_) out.push_back(BoundListener{l->Kind(), l->Address(), l->Port(), {}});
  for (const auto& l : pipe_listeners_)
    out.push_back(BoundListener{ListenerKind::kPlain, {}, 0, "pipe " + l->PipePath() + " (" + l->SocketPath() + ")"});
  for (const auto& l : serial_listeners_)
    out.push_back(BoundListener{ListenerKind::kPlain, {}, 0, "serial " + l->DevicePath()});
  return out;
}

void Server::OnAccept(std::unique_ptr<ByteStream> stream, ListenerKind kind) {
  std::make_shared<FrameConnection>(std::move(stream), kind, dispatcher_, options_.connection, connections_, log_)->Start();
}

void Server::SchedulePurge() {
  // This timer re-arms itself every 30 seconds after each purge.
  purge_.expires_after(std::chrono::seconds(30));
  purge_.async_wait([this](std::error_code ec) {
    // A cancelled wait returns an error code, which ends the chain.
    if (ec) return;
    if (const std::size_t n = registry_.Purge(options_.linger)) log_.Info("forgot %zu detached sessions", n);
    SchedulePurge();
  });
}

void Server::Stop() {
  if (simulator_) simulator_->Stop();
  for (auto& l : listeners_) l->Stop();
  for (auto& l : pipe_listeners_) l->Stop();
  for (auto& l : serial_listeners_) l->Stop();
  // The cancel is posted so that it runs on the event loop itself rather than alongside the
  // timer's handler from this thread.
  asio::post(io_, [this] { purge_.cancel(); });
  // Only a started server has connections to end. Before Start, Stop only tears down.
  if (running_) {
    connections_.DisconnectAll();
    if (!connections_.WaitEmpty(std::chrono::seconds(5)))
      log_.Info("%zu connections still open at shutdown", connections_.Count());
    // Pipe and serial connections end on threads of their own (a serial link says goodbye
    // to its client); their last completions must reach the event loop before it goes.
    for (auto& l : pipe_listeners_) l->WaitConnectionsEnded(std::chrono::seconds(5));
    for (auto& l : serial_listeners_) l->WaitConnectionsEnded(std::chrono::seconds(5));
  }
  // Waits for queued slow jobs, such as password checks, before the event loop is stopped.
  slow_work_.join();
  work_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  // Clearing the list leaves a second Stop with no threads to join.
  threads_.clear();
  running_ = false;
}

}  // namespace qx
