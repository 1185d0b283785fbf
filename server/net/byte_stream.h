// ByteStream: a connection as the frame layer sees it, a reliable stream of bytes with
// asynchronous reads of an exact size and writes of whole buffers. TCP connections of both
// listener kinds are one implementation (SocketByteStream); Unix-socket pipes and serial
// lines plug in the same way, so the frame layer and everything above it never know which
// transport they serve.
//
// Thread-safety: a stream serves one connection; its handlers run on its executor (a strand)
// and the owner calls it only from there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "net/asio_includes.h"

namespace qx {

class ByteStream {
 public:
  using Handler = std::function<void(std::error_code)>;

  virtual ~ByteStream() = default;
  virtual void ReadExactly(uint8_t* data, std::size_t size, Handler done) = 0;
  // The buffer is kept alive until done runs; it leaves in one write where the transport has
  // such a thing.
  virtual void WriteAll(std::shared_ptr<const std::vector<uint8_t>> bytes, Handler done) = 0;
  virtual void Close() = 0;
  virtual asio::any_io_executor Executor() = 0;
  virtual std::string PeerName() const = 0;
};

// Any asio stream socket (TCP, Unix domain).
template <class Socket>
class SocketByteStream final : public ByteStream {
 public:
  explicit SocketByteStream(Socket socket, std::string peer) : socket_(std::move(socket)), peer_(std::move(peer)) {}

  void ReadExactly(uint8_t* data, std::size_t size, Handler done) override {
    asio::async_read(socket_, asio::buffer(data, size),
                     [done = std::move(done)](std::error_code ec, std::size_t) { done(ec); });
  }

  void WriteAll(std::shared_ptr<const std::vector<uint8_t>> bytes, Handler done) override {
    const asio::const_buffer buffer(bytes->data(), bytes->size());
    asio::async_write(socket_, buffer,
                      [bytes = std::move(bytes), done = std::move(done)](std::error_code ec, std::size_t) { done(ec); });
  }

  void Close() override {
    std::error_code ignored;
    socket_.shutdown(Socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  asio::any_io_executor Executor() override { return socket_.get_executor(); }
  std::string PeerName() const override { return peer_; }

 private:
  Socket socket_;
  std::string peer_;
};

}  // namespace qx
