// TCommStream: the session's byte stream over a serial line (module ZComms), with the link
// protocol of transport/serial_link.h underneath.
//
// Opening the port does not start the link: the client calls Connect, the server end (the
// demo server on its pty) calls Accept. Read and Write need a connected link and raise
// EComInvalidOpError otherwise. They return the full count, or 0 when the transfer failed:
// the link is then disconnected and the errno of a failing line call (0 when the time ran
// out or the peer ended the link) is kept for TakeLastError. Write cuts the bytes into data
// frames of at most 2048 bytes. Seek is not supported.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_line.h"
#include "transport/byte_stream.h"
#include "transport/comm_error.h"
#include "transport/serial_link.h"

namespace grx {

class TCommStream final : public TByteStream {
 public:
  // The port configuration word the session passes as 0: binary mode, output flow controlled
  // by CTS and DSR, DTR and RTS handshake, no parity checking, no software flow control.
  static constexpr uint32_t kDefaultControlFlags = 0x206D;
  static constexpr uint32_t kDefaultTimeoutMs = 30000;
  static constexpr uint32_t kMaxTimeoutMs = 3600000;

  // Opens and configures the port ("COMn", a device path, with or without the \\.\ prefix)
  // at baud_rate, 8 data bits, no parity, one stop bit. control_flags 0 means
  // kDefaultControlFlags. Raises ECommOpenError when the port cannot be opened and
  // ECommConfigError when its settings cannot be read or set.
  TCommStream(const std::string& port_name, int32_t baud_rate, uint32_t control_flags);

  // The stream over a line opened elsewhere: the demo server's pty master, a tuned port,
  // the in-memory lines of the tests. port_name only names it in messages.
  TCommStream(std::unique_ptr<platform::SerialLine> line, std::string port_name, const LinkOptions& options = {});

  // Disconnects when connected; the line then puts back the settings it found.
  ~TCommStream() override;

  // Starts the link; true when the peer accepted. Raises EComInvalidOpError when connected.
  bool Connect();

  // Server end: waits up to timeout_ms for a client's connect request and accepts it.
  // Raises EComInvalidOpError when connected.
  bool Accept(uint32_t timeout_ms);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;  // always raises EComInvalidOpError
  void Disconnect() override;

  // Values above kMaxTimeoutMs are ignored.
  void SetReadTimeout(uint32_t milliseconds);
  void SetWriteTimeout(uint32_t milliseconds);
  uint32_t ReadTimeout() const { return read_timeout_ms_; }
  uint32_t WriteTimeout() const { return write_timeout_ms_; }

  // The errno saved when a transfer failed; reset to 0 by the call.
  int TakeLastError();

  // The open line; the session reads the modem status (data-set-ready) through it.
  platform::SerialLine& Handle() { return *line_; }

  bool Connected() const { return link_.Connected(); }
  const std::string& PortName() const { return port_name_; }

 private:
  std::unique_ptr<platform::SerialLine> line_;
  std::string port_name_;
  SerialLink link_;
  uint32_t read_timeout_ms_ = kDefaultTimeoutMs;
  uint32_t write_timeout_ms_ = kDefaultTimeoutMs;
  int last_error_ = 0;
};

}  // namespace grx
