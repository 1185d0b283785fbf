/*
 * Opens a serial port from a name, a speed and a control word, turning each failed opening step
 * into its own ECommError subclass, and layers the byte-stream calls on the SerialLink it owns.
 * Read drains the link's received payload and waits for more data frames; Write sends the bytes as
 * frames of at most kLinkMaxPayload. On failure, either one disconnects the link and saves the
 * line's errno. Connect or Accept must succeed first, since transfers raise while the link is
 * down.
 */
#include "transport/comm_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/format.h"
#include "platform/serial_port.h"
#include "platform/win1251.h"

namespace grx {

namespace {

constexpr std::string_view kCannotOpen = "Невозможно открыть порт '%s'"_w1251;
constexpr std::string_view kCannotReadSettings = "Ошибка получения текущей настройки порта '%s'"_w1251;
constexpr std::string_view kCannotConfigure = "Ошибка при настройке порта '%s'"_w1251;
constexpr std::string_view kAlreadyConnected = "Порт '%s' уже соединен"_w1251;
constexpr std::string_view kNotConnected = "Порт '%s' не соединен"_w1251;
constexpr std::string_view kNoSeek = "Метод Seek не поддерживается портом '%s'"_w1251;

// Bits of the port configuration word.
constexpr uint32_t kOutxCtsFlow = 0x0004;
constexpr uint32_t kDtrControlShift = 4;
constexpr uint32_t kOutX = 0x0100;
constexpr uint32_t kInX = 0x0200;
constexpr uint32_t kRtsControlShift = 12;
// The DTR and RTS fields are two bits wide and are read through this mask after shifting.
constexpr uint32_t kControlMask = 0x3;
constexpr uint32_t kRtsHandshake = 2;

platform::SerialPortSettings SettingsOf(int32_t baud_rate, uint32_t control_flags) {
  if (control_flags == 0) control_flags = TCommStream::kDefaultControlFlags;
  platform::SerialPortSettings settings;
  // A speed of 0 would keep the device's speed; the session means no such thing by it.
  settings.baud_rate = baud_rate > 0 ? baud_rate : -1;
  // With the default 0x206D, bit 0x0004 is set and the RTS field (0x206D >> 12) & 3 is 2, so
  // handshake is on. The DTR field (0x206D >> 4) & 3 is also 2, so DTR is raised. Bits 0x0100 and
  // 0x0200 are clear, so software flow control stays off.
  settings.hardware_handshake = (control_flags & kOutxCtsFlow) != 0 ||
                                ((control_flags >> kRtsControlShift) & kControlMask) == kRtsHandshake;
  settings.raise_dtr = ((control_flags >> kDtrControlShift) & kControlMask) != 0;
  settings.xon_xoff_output = (control_flags & kOutX) != 0;
  settings.xon_xoff_input = (control_flags & kInX) != 0;
  return settings;
}

std::unique_ptr<platform::SerialLine> OpenPort(const std::string& port_name, int32_t baud_rate,
                                               uint32_t control_flags) {
  platform::SerialOpenResult opened = platform::OpenSerialPort(port_name, SettingsOf(baud_rate, control_flags));
  // Each failed step maps to its own message, and the step's errno is passed along with it into
  // the exception.
  switch (opened.failed_step) {
    case platform::SerialOpenStep::kNone:
      break;
    case platform::SerialOpenStep::kOpen:
      throw ECommOpenError(Format(kCannotOpen.data(), port_name.c_str()), opened.error);
    case platform::SerialOpenStep::kReadSettings:
      throw ECommConfigError(Format(kCannotReadSettings.data(), port_name.c_str()), opened.error);
    case platform::SerialOpenStep::kConfigure:
      throw ECommConfigError(Format(kCannotConfigure.data(), port_name.c_str()), opened.error);
  }
  return std::move(opened.line);
}

}  // namespace

TCommStream::TCommStream(const std::string& port_name, int32_t baud_rate, uint32_t control_flags)
    : TCommStream(OpenPort(port_name, baud_rate, control_flags), port_name) {}

TCommStream::TCommStream(std::unique_ptr<platform::SerialLine> line, std::string port_name,
                         const LinkOptions& options)
    : line_(std::move(line)), port_name_(std::move(port_name)), link_(*line_, options) {}

TCommStream::~TCommStream() { link_.Disconnect(); }

bool TCommStream::Connect() {
  if (link_.Connected()) throw EComInvalidOpError(Format(kAlreadyConnected.data(), port_name_.c_str()));
  return link_.Connect();
}

bool TCommStream::Accept(uint32_t timeout_ms) {
  if (link_.Connected()) throw EComInvalidOpError(Format(kAlreadyConnected.data(), port_name_.c_str()));
  return link_.Accept(timeout_ms);
}

int32_t TCommStream::Read(void* buffer, int32_t count) {
  if (!link_.Connected()) throw EComInvalidOpError(Format(kNotConnected.data(), port_name_.c_str()));
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t copied = 0;
  while (copied < count) {
    // Copies from what the link already holds and waits for another frame only once that is used
    // up: with 100 bytes held and a count of 300, those 100 are copied before ReceiveData runs.
    if (link_.UnreadPayload().empty() && !link_.ReceiveData(read_timeout_ms_)) {
      last_error_ = link_.LineError();
      Disconnect();
      return 0;  // bytes already copied in this call do not count: the stream is broken
    }
    const std::span<const uint8_t> unread = link_.UnreadPayload();
    const std::size_t take = std::min(unread.size(), static_cast<std::size_t>(count - copied));
    std::memcpy(out + copied, unread.data(), take);
    link_.ConsumePayload(take);
    copied += static_cast<int32_t>(take);
  }
  return count;
}

int32_t TCommStream::Write(const void* buffer, int32_t count) {
  if (!link_.Connected()) throw EComInvalidOpError(Format(kNotConnected.data(), port_name_.c_str()));
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (int32_t sent = 0; sent < count;) {
    // 5000 bytes go out as 2048, 2048 and 904. A failure in a later chunk still returns 0,
    // although the earlier chunks were sent.
    const std::size_t chunk = std::min(kLinkMaxPayload, static_cast<std::size_t>(count - sent));
    if (!link_.SendData(std::span<const uint8_t>(in + sent, chunk), write_timeout_ms_)) {
      last_error_ = link_.LineError();
      Disconnect();
      return 0;
    }
    sent += static_cast<int32_t>(chunk);
  }
  return count;
}

int64_t TCommStream::Seek(int64_t, SeekOrigin) {
  throw EComInvalidOpError(Format(kNoSeek.data(), port_name_.c_str()));
}

void TCommStream::Disconnect() { link_.Disconnect(); }

void TCommStream::SetReadTimeout(uint32_t milliseconds) {
  // Larger values leave the timeout as it was.
  if (milliseconds <= kMaxTimeoutMs) read_timeout_ms_ = milliseconds;
}

void TCommStream::SetWriteTimeout(uint32_t milliseconds) {
  if (milliseconds <= kMaxTimeoutMs) write_timeout_ms_ = milliseconds;
}

int TCommStream::TakeLastError() { return std::exchange(last_error_, 0); }

}  // namespace grx
