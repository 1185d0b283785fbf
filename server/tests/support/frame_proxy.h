// FrameProxy: a loopback relay between clients and a qxserver that sees every message, as
// someone on the wire would. It records the frames of both directions as they travelled and
// can damage the body of one chosen request on its way to the server.
//
// The relay follows the protocol's turns: a request from the client, then the server's reply.
// When either side ends its connection, the relay ends the other side too, so a client sees a
// dropped connection as the server made it.
//
// Thread-safety: one thread accepts, one thread relays each connection; the records are
// guarded, and tests call any member from their own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace qx::testing {

struct ProxiedFrame {
  bool from_client = false;
  int connection = 0;  // 1 for the first relayed connection, 2 for the next...
  uint32_t type_word = 0;
  uint32_t length_word = 0;
  uint32_t uncompressed = 0;
  std::vector<uint8_t> body;  // as it travelled (after any damage)
};

class FrameProxy {
 public:
  explicit FrameProxy(uint16_t server_port);
  ~FrameProxy();
  FrameProxy(const FrameProxy&) = delete;
  FrameProxy& operator=(const FrameProxy&) = delete;

  uint16_t Port() const { return port_; }

  // Flips a byte in the middle of the body of the n-th request from now (1: the next one that
  // has a body), over all connections.
  void DamageRequest(std::size_t n);

  std::vector<ProxiedFrame> Frames();

 private:
  void Accept();
  void Relay(grx::platform::SocketHandle client, int number);
  // Reads a frame; false when the connection ended or the proxy stops.
  bool ReadFrame(const grx::platform::SocketHandle& from, ProxiedFrame& frame);
  bool ReadExactly(const grx::platform::SocketHandle& from, uint8_t* out, std::size_t n);
  static bool WriteFrame(const grx::platform::SocketHandle& to, const ProxiedFrame& frame);

  uint16_t server_port_;
  grx::platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<ProxiedFrame> frames_;
  std::size_t damage_countdown_ = 0;  // 0: none
  int connections_ = 0;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace qx::testing
