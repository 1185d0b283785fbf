// Serial ports through termios: naming, opening, line settings and the SerialLine over an
// open terminal device.
//
// A port name "COMn" is the device /dev/ttyS<n-1>; a name starting with "/" is a device
// path; the prefix \\.\ is dropped first. The line runs raw, 8 data bits, no parity, one
// stop bit, with hardware handshake unless told otherwise. Reads return at once with the
// waiting bytes, else wait up to the read wait (100 ms) for the first one (the behaviour
// VMIN=0 VTIME=1 describes; it is done with poll so that writes can have a time-out too).
//
// Thread-safety: the functions may be called from any thread; a line object is used by one
// thread at a time.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/owned_fd.h"
#include "platform/serial_line.h"

namespace grx::platform {

struct SerialPortSettings {
  int32_t baud_rate = 9600;
  bool hardware_handshake = true;  // RTS/CTS
  bool raise_dtr = true;
  bool xon_xoff_output = false;
  bool xon_xoff_input = false;
  uint32_t read_wait_ms = 100;
};

// The device path of a port name, or empty when the name names no serial device.
std::string SerialDevicePath(std::string_view port_name);

enum class SerialOpenStep {
  kNone,          // opened and configured
  kOpen,          // the device could not be opened (missing, not a character device, busy)
  kReadSettings,  // the device gave no terminal settings (not a terminal)
  kConfigure      // the settings were refused (an unsupported speed, ...)
};

struct SerialOpenResult {
  std::unique_ptr<SerialLine> line;
  SerialOpenStep failed_step = SerialOpenStep::kNone;
  int error = 0;  // errno of the failing step
};

// Opens the port for this process alone (other opens are refused while it is open) and
// configures it. The line restores the settings it found when it is destroyed.
SerialOpenResult OpenSerialPort(std::string_view port_name, const SerialPortSettings& settings);

// The SerialLine over an open terminal descriptor.
class TtyLine final : public SerialLine {
 public:
  // restore: terminal settings to put back, and exclusive use to end, at destruction.
  TtyLine(OwnedFd descriptor, uint32_t read_wait_ms, const termios* restore, bool exclusive);
  ~TtyLine() override;

  LineTransfer Read(std::span<uint8_t> buffer) override;
  LineTransfer Write(std::span<const uint8_t> bytes) override;
  void PurgeInput() override;
  void PurgeOutput() override;
  std::optional<uint32_t> ModemStatus() override;

 private:
  OwnedFd descriptor_;
  uint32_t read_wait_ms_;
  bool restore_settings_;
  termios saved_settings_{};
  bool exclusive_;
};

// Puts a terminal into the raw 8N1 mode with VMIN=0, VTIME=1 and the flow control of the
// settings (speed included unless baud_rate is 0); false with errno set when refused.
bool ApplyLineSettings(int descriptor, const SerialPortSettings& settings);

}  // namespace grx::platform
