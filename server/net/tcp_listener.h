// TcpListener: accepts TCP connections on one address for one listener kind and hands each, as
// a ByteStream with Nagle's algorithm off, to the callback. A failed accept (out of
// descriptors, say) is logged and retried a little later instead of spinning.
//
// Thread-safety: runs on the server's io_context; Stop may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/server_log.h"
#include "net/byte_stream.h"
#include "protocol/messages.h"

namespace qx {

class TcpListener : public std::enable_shared_from_this<TcpListener> {
 public:
  using OnAccept = std::function<void(std::unique_ptr<ByteStream>, ListenerKind)>;

  // Binds and listens at once; throws std::system_error when the address cannot be bound.
  TcpListener(asio::io_context& io, const std::string& host, uint16_t port, ListenerKind kind, OnAccept on_accept,
              ServerLog& log);

  void Start();
  void Stop();

  ListenerKind Kind() const { return kind_; }
  std::string Address() const { return address_; }
  uint16_t Port() const { return port_; }

 private:
  void Accept();

  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  ListenerKind kind_;
  OnAccept on_accept_;
  ServerLog& log_;
  std::string address_;
  uint16_t port_ = 0;
};

}  // namespace qx
