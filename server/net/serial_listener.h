// SerialListener: serves sessions over one serial line, either a device the server opens
// (8 data bits, no parity, one stop bit, hardware handshake, at the given speed) or a
// pseudo-terminal pair it makes, whose slave device clients open as their port. A line
// carries one client at a time: the listener waits for a link connect request, hands the
// connection to the callback as a ByteStream (served on a thread of its own by the same
// link protocol the client runs), and, once that connection has ended, waits for the next
// connect request: a client that reconnects after a drop, or the next client.
//
// Thread-safety: the constructor, Start, Stop and WaitConnectionsEnded from the owning
// thread; the callback runs on the listener's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/server_log.h"
#include "net/byte_stream.h"
#include "net/live_streams.h"
#include "net/serial_channel.h"

namespace qx {

struct SerialLineSpec {
  std::string device;          // empty: make a pseudo-terminal pair
  int32_t baud_rate = 115200;  // devices only
  grx::LinkTimings timings;
  uint32_t write_timeout_ms = 30000;  // how long one frame is repeated before a reply fails
};

class SerialListener {
 public:
  using OnAccept = std::function<void(std::unique_ptr<ByteStream>)>;

  // Opens the device or makes the pair; throws std::runtime_error naming the device when
  // that fails.
  SerialListener(asio::io_context& io, const SerialLineSpec& spec, OnAccept on_accept, ServerLog& log);
  ~SerialListener();
  SerialListener(const SerialListener&) = delete;
  SerialListener& operator=(const SerialListener&) = delete;

  void Start();
  // Stops accepting links; a connection under way goes on until the server ends it.
  void Stop();
  bool WaitConnectionsEnded(std::chrono::milliseconds limit) { return live_->WaitNone(limit); }

  // The device clients open: the device given, or the slave of the pair.
  const std::string& DevicePath() const { return endpoint_->name; }

 private:
  void Run();
  // Waits until the connection handed out has ended, or the listener is stopping; gives
  // whether it is to go on.
  bool AwaitConnectionEnd();
  bool Stopping();

  asio::io_context& io_;
  SerialLineSpec spec_;
  OnAccept on_accept_;
  ServerLog& log_;
  std::shared_ptr<SerialEndpoint> endpoint_;
  std::shared_ptr<LiveStreams> live_ = std::make_shared<LiveStreams>();
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qx
