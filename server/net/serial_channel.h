// SerialEndpoint and SerialChannel: the server's end of a serial line, and one client's
// connection (one link, from its connect request to its end) over it as a BlockingChannel.
//
// The endpoint owns the line and the link protocol state (transport/serial_link.h, the code
// the client library runs at its end). The listener uses it to accept a link, then hands it
// to the connection's worker until the connection has ended; never both at once. It is
// shared, so that a connection still ending may outlive its listener.
//
// A client that is idle between requests is no failure: a read waits for the next data
// frame for as long as the link stays up. A read ends when the client ends the link or
// starts a new one, when the line fails, or on Interrupt. A write repeats each frame until
// acknowledged, for at most the write time-out.
//
// Thread-safety: as BlockingChannel; the endpoint is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/blocking_channel.h"
#include "net/interruptible_line.h"
#include "platform/pty.h"
#include "transport/serial_link.h"

namespace qx {

struct SerialEndpoint {
  SerialEndpoint(std::unique_ptr<grx::platform::SerialLine> raw_line, std::string line_name,
                 const grx::LinkOptions& options)
      : name(std::move(line_name)), line(std::move(raw_line)), link(line, options) {}

  std::unique_ptr<grx::platform::PtyPair> pty;  // the pair the server made, if it made one
  std::string name;                               // the device path clients open
  InterruptibleLine line;
  grx::SerialLink link;
};

class SerialChannel final : public BlockingChannel {
 public:
  SerialChannel(std::shared_ptr<SerialEndpoint> endpoint, uint32_t write_timeout_ms);

  std::size_t ReadSome(std::span<uint8_t> buffer) override;
  bool WriteAll(std::span<const uint8_t> bytes) override;
  void Interrupt() override { endpoint_->line.Interrupt(); }
  void End() override;
  std::string PeerName() const override { return "serial " + endpoint_->name; }

 private:
  std::shared_ptr<SerialEndpoint> endpoint_;
  uint32_t write_timeout_ms_;
};

}  // namespace qx
