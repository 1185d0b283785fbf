// PipeChannel: one client of a named pipe, that is one accepted connection of the pipe's
// Unix socket, as a BlockingChannel.
//
// Thread-safety: as BlockingChannel. Interrupt shuts the socket down from another thread
// while the worker may block in a receive or send on it; that is what wakes the worker.
// The socket itself is only closed when the channel is destroyed, after the worker.
#pragma once

#include <string>

#include "net/blocking_channel.h"
#include "platform/unix_socket.h"

namespace qx {

class PipeChannel final : public BlockingChannel {
 public:
  PipeChannel(grx::platform::UnixStreamSocket socket, std::string peer);

  std::size_t ReadSome(std::span<uint8_t> buffer) override;
  bool WriteAll(std::span<const uint8_t> bytes) override;
  void Interrupt() override { socket_.Shutdown(); }
  void End() override { socket_.Shutdown(); }
  std::string PeerName() const override { return peer_; }

 private:
  grx::platform::UnixStreamSocket socket_;
  std::string peer_;
};

}  // namespace qx
