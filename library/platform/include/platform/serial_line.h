// SerialLine: a full-duplex line of bytes with the timing of a serial port, the one thing
// the serial link protocol talks to. The termios port (platform/serial_port.h), the master
// side of a pseudo-terminal (platform/pty.h) and the in-memory lines of the tests implement
// it, so the same link code serves a real port, the demo server's pty and the tests.
//
// Thread-safety: a line is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace grx::platform {

// The outcome of one line transfer. error is the errno of a failure (0 when the call did
// not fail); count 0 with error 0 means the time ran out.
struct LineTransfer {
  std::size_t count = 0;
  int error = 0;
};

// Modem status bits in the form the session checks them.
namespace modem_status {
inline constexpr uint32_t kClearToSend = 0x10;
inline constexpr uint32_t kDataSetReady = 0x20;
inline constexpr uint32_t kRing = 0x40;
inline constexpr uint32_t kCarrierDetect = 0x80;
}  // namespace modem_status

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Returns at once with the bytes already waiting (at most buffer.size()); with none
  // waiting, waits a short while (100 ms on a port) for the first to arrive. A line whose
  // other side has hung up reports EIO.
  virtual LineTransfer Read(std::span<uint8_t> buffer) = 0;

  // Hands over as many bytes as the line takes within 100 ms plus 1 ms per byte; a short
  // count means the time ran out (the other side does not take the bytes).
  virtual LineTransfer Write(std::span<const uint8_t> bytes) = 0;

  // Drops bytes received but not yet read, and bytes written but not yet sent.
  virtual void PurgeInput() = 0;
  virtual void PurgeOutput() = 0;

  // The modem lines (modem_status bits), or nothing where the line cannot tell (a pty).
  virtual std::optional<uint32_t> ModemStatus() = 0;

  // Data-set-ready of the modem status, or nothing where the status cannot be read.
  std::optional<bool> DataSetReady() {
    const std::optional<uint32_t> status = ModemStatus();
    if (!status) return std::nullopt;
    return (*status & modem_status::kDataSetReady) != 0;
  }

 protected:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
};

}  // namespace grx::platform
