// BlockingChannel: one client connection over a transport whose calls block, the named-pipe
// socket and the serial link. ThreadedByteStream runs it on a thread of its own and offers
// it to the frame layer as an asynchronous ByteStream.
//
// Thread-safety: ReadSome, WriteAll and End are called from one thread (the stream's
// worker); Interrupt may be called from any thread at any time, also while a transfer
// blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qx {

class BlockingChannel {
 public:
  virtual ~BlockingChannel() = default;

  // Waits for the client's next bytes and gives 1 to buffer.size() of them; 0 when the
  // connection has ended, failed or was interrupted.
  virtual std::size_t ReadSome(std::span<uint8_t> buffer) = 0;

  // Hands every byte to the client; false when the connection ended, failed or was
  // interrupted first.
  virtual bool WriteAll(std::span<const uint8_t> bytes) = 0;

  // Makes the transfer under way, and every later one, give up soon. The connection can
  // still be ended properly with End.
  virtual void Interrupt() = 0;

  // Ends the connection as its transport ends connections (the link's disconnect
  // handshake, a socket shutdown). Called once, after the last transfer.
  virtual void End() = 0;

  // How the server's log names the client.
  virtual std::string PeerName() const = 0;

 protected:
  BlockingChannel() = default;
  BlockingChannel(const BlockingChannel&) = delete;
  BlockingChannel& operator=(const BlockingChannel&) = delete;
};

}  // namespace qx
