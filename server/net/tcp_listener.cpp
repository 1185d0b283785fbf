/*
 * Accepts TCP connections with asio. The acceptor and the retry timer share one strand, so accept
 * completions, retries and the close posted by Stop never run at once. Start and Stop post through
 * shared_from_this, so the object must be owned by a shared_ptr, and each pending handler keeps it
 * alive.
 */
#include "net/tcp_listener.h"

namespace qx {

TcpListener::TcpListener(asio::io_context& io, const std::string& host, uint16_t port, ListenerKind kind,
                         OnAccept on_accept, ServerLog& log)
    : io_(io),
      acceptor_(asio::make_strand(io)),
      retry_(acceptor_.get_executor()),
      kind_(kind),
      on_accept_(std::move(on_accept)),
      log_(log) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(host), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  const auto local = acceptor_.local_endpoint();
  address_ = local.address().to_string();
  // Read back from the socket, so a port 0 passed in becomes the port the system chose.
  port_ = local.port();
}

void TcpListener::Start() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
}

void TcpListener::Stop() {
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    std::error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_.cancel();
  });
}

void TcpListener::Accept() {
  acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](std::error_code ec, asio::ip::tcp::socket socket) {
    // After Stop the acceptor is closed. Returning without a new accept ends the chain and drops
    // this handler's reference.
    if (!self->acceptor_.is_open()) return;
    if (ec) {
      self->log_.Info("accept on %s:%u failed: %s", self->address_.c_str(), unsigned{self->port_}, ec.message().c_str());
      self->retry_.expires_after(std::chrono::milliseconds(100));
      // The cancel in Stop completes this wait with an error, so no accept follows.
      self->retry_.async_wait([self](std::error_code wait_error) {
        if (!wait_error) self->Accept();
      });
      return;
    }
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const auto peer = socket.remote_endpoint(ignored);
    std::string name = peer.address().to_string() + ":" + std::to_string(peer.port());
    self->on_accept_(std::make_unique<SocketByteStream<asio::ip::tcp::socket>>(std::move(socket), std::move(name)),
                     self->kind_);
    self->Accept();
  });
}

}  // namespace qx
