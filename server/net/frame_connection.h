// FrameConnection: one client connection at the level of messages. It reads a frame header,
// checks it against the limits before taking memory for the body, reads and inflates the
// body, hands the request to the Dispatcher, and writes the reply as one buffer; then the
// next request. Fault injection lives here too: replies can be delayed, compressed bodies
// damaged, and connections ended where the dispatcher says.
//
// Thread-safety: all work of a connection runs on its stream's strand; Disconnect may be
// called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "app/server_log.h"
#include "net/byte_stream.h"
#include "protocol/dispatcher.h"
#include "protocol/frame.h"

namespace qx {

class ConnectionSet;

struct ConnectionOptions {
  uint32_t delay_ms = 0;
  bool corrupt_compressed = false;
};

class FrameConnection final : public ConnectionLink, public std::enable_shared_from_this<FrameConnection> {
 public:
  FrameConnection(std::unique_ptr<ByteStream> stream, ListenerKind kind, Dispatcher& dispatcher,
                  ConnectionOptions options, ConnectionSet& connections, ServerLog& log);

  void Start();
  void Disconnect() override;

 private:
  void ReadHeader();
  void OnHeader(std::error_code ec);
  void OnBody(std::error_code ec);
  void OnReply(Reply reply);
  void SendReply(Reply reply);
  void Close();

  std::unique_ptr<ByteStream> stream_;
  Dispatcher& dispatcher_;
  ConnectionOptions options_;
  ConnectionSet& connections_;
  ServerLog& log_;
  ConnectionContext context_;
  asio::steady_timer delay_;
  uint8_t header_[kHeaderBytes] = {};
  RequestHeader request_header_;
  std::vector<uint8_t> body_;
  bool closed_ = false;
};

// The live connections, so that a stopping server can end them all.
//
// Thread-safety: a mutex guards the set; it is touched when connections begin and end only.
class ConnectionSet {
 public:
  void Add(const std::shared_ptr<FrameConnection>& connection);
  void Remove(const FrameConnection* connection);
  void DisconnectAll();
  // Waits until the set is empty or the time is up; gives whether it is empty.
  bool WaitEmpty(std::chrono::milliseconds limit);
  std::size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable empty_;
  std::map<const FrameConnection*, std::weak_ptr<FrameConnection>> connections_;
};

}  // namespace qx
