#include "app/server.h"

#include <random>

namespace qx {

Server::Server(std::shared_ptr<Market> market, ServerOptions options, ServerLog& log)
    : market_(std::move(market)),
      options_(std::move(options)),
      log_(log),
      work_(asio::make_work_guard(io_)),
      purge_(io_),
      registry_(market_->SessionCount()),
      dispatcher_(*market_, registry_, keys_, options_.dispatch, log_,
                  [this](std::function<void()> job) { asio::post(slow_work_, std::move(job)); }) {}

Server::~Server() { Stop(); }

void Server::Start() {
  for (const ListenSpec& spec : options_.listeners)
    listeners_.push_back(std::make_shared<TcpListener>(
        io_, spec.host, spec.port, spec.kind,
        [this](std::unique_ptr<ByteStream> stream, ListenerKind kind) { OnAccept(std::move(stream), kind); }, log_));
  for (auto& l : listeners_) l->Start();
  SchedulePurge();
  const int threads = options_.threads < 1 ? 1 : options_.threads;
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  if (options_.simulate_rate > 0) {
    simulator_ = std::make_unique<MarketSimulator>(*market_, options_.simulate_rate, std::random_device{}());
    simulator_->Start();
  }
  running_ = true;
}

std::vector<BoundListener> Server::Listeners() const {
  std::vector<BoundListener> out;
  for (const auto& l : listeners_) out.push_back(BoundListener{l->Kind(), l->Address(), l->Port()});
  return out;
}

void Server::OnAccept(std::unique_ptr<ByteStream> stream, ListenerKind kind) {
  std::make_shared<FrameConnection>(std::move(stream), kind, dispatcher_, options_.connection, connections_, log_)->Start();
}

void Server::SchedulePurge() {
  purge_.expires_after(std::chrono::seconds(30));
  purge_.async_wait([this](std::error_code ec) {
    if (ec) return;
    if (const std::size_t n = registry_.Purge(options_.linger)) log_.Info("forgot %zu detached sessions", n);
    SchedulePurge();
  });
}

void Server::Stop() {
  if (simulator_) simulator_->Stop();
  for (auto& l : listeners_) l->Stop();
  asio::post(io_, [this] { purge_.cancel(); });
  if (running_) {
    connections_.DisconnectAll();
    if (!connections_.WaitEmpty(std::chrono::seconds(5)))
      log_.Info("%zu connections still open at shutdown", connections_.Count());
  }
  slow_work_.join();
  work_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  running_ = false;
}

}  // namespace qx
