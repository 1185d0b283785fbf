/*
 * Opens and drives serial lines through termios. SerialDevicePath maps a port name to a device
 * path, and OpenSerialPort checks the device, applies the settings from ApplyLineSettings, raises
 * DTR and RTS and takes exclusive use. It hands back a TtyLine that owns the descriptor. TtyLine
 * waits in poll for each read and write, with a fixed read wait and a size-based write budget. On
 * destruction it puts back the settings found at open time and gives up exclusive use.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/clock.h"
#include "poll_wait.h"

namespace grx::platform {

namespace {

using detail::PollFor;

// A name that starts with two backslashes, a dot and a backslash loses that prefix first, so
// "\\\\.\\COM3" maps like "COM3".
constexpr std::string_view kDevicePrefix = "\\\\.\\";
// Each write gets this many milliseconds plus one per byte to finish.
constexpr uint32_t kWriteWaitBaseMs = 100;

struct SpeedEntry {
  int32_t rate;
  speed_t code;
};

// Rates by number, not by the B-constants' own values: a number like 13 must not be taken
// for the constant that happens to equal it.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Linear search of kSpeeds; a rate not in the table leaves code unchanged and returns false.
bool SpeedCode(int32_t rate, speed_t& code) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.rate == rate) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

bool IsDigits(std::string_view text) {
  // At most four digits, so the std::stoi that follows cannot overflow.
  if (text.empty() || text.size() > 4) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}


}  // namespace

// Absolute paths pass through unchanged; "COM3" or "com3" gives "/dev/ttyS2", and "COM10" gives
// "/dev/ttyS9". A name that is too short, not a COM name, has more than four digits or is "COM0"
// gives an empty string.
std::string SerialDevicePath(std::string_view port_name) {
  if (port_name.substr(0, kDevicePrefix.size()) == kDevicePrefix) port_name.remove_prefix(kDevicePrefix.size());
  if (!port_name.empty() && port_name.front() == '/') return std::string(port_name);
  if (port_name.size() < 4) return {};
  const std::string_view head = port_name.substr(0, 3);
  const bool com = (head[0] == 'C' || head[0] == 'c') && (head[1] == 'O' || head[1] == 'o') &&
                   (head[2] == 'M' || head[2] == 'm');
  const std::string_view number = port_name.substr(3);
  if (!com || !IsDigits(number)) return {};
  const int n = std::stoi(std::string(number));
  if (n < 1) return {};
  return "/dev/ttyS" + std::to_string(n - 1);
}

// Raw mode with 8 data bits, no parity, one stop bit and the receiver on. Flow control comes only
// from the settings. On failure errno holds the reason, with EINVAL for a rate not in kSpeeds.
bool ApplyLineSettings(int descriptor, const SerialPortSettings& settings) {
  termios line{};
  if (::tcgetattr(descriptor, &line) != 0) return false;
  ::cfmakeraw(&line);
  line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  line.c_cflag |= CS8 | CREAD | CLOCAL;  // the carrier line plays no part, as on the other system
  if (settings.hardware_handshake) line.c_cflag |= CRTSCTS;
  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (settings.xon_xoff_output) line.c_iflag |= IXON;
  if (settings.xon_xoff_input) line.c_iflag |= IXOFF;
  // VMIN 0 with VTIME 1 lets a read return with nothing after at most a tenth of a second, instead
  // of blocking until a byte arrives.
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 1;
  // A rate of 0 keeps the line's current speed, which is how a pty is set up without choosing one.
  if (settings.baud_rate != 0) {
    speed_t code = 0;
    if (!SpeedCode(settings.baud_rate, code)) {
      errno = EINVAL;
      return false;
    }
    if (::cfsetispeed(&line, code) != 0 || ::cfsetospeed(&line, code) != 0) return false;
  }
  return ::tcsetattr(descriptor, TCSANOW, &line) == 0;
}

SerialOpenResult OpenSerialPort(std::string_view port_name, const SerialPortSettings& settings) {
  SerialOpenResult result;
  const std::string path = SerialDevicePath(port_name);
  // Records the failing step and errno and moves the result out, so each early return carries an
  // empty line.
  auto fail = [&result](SerialOpenStep step, int error) {
    result.failed_step = step;
    result.error = error;
    return std::move(result);
  };
  if (path.empty()) return fail(SerialOpenStep::kOpen, ENOENT);
  // Existing character devices only: never create a file, never open a regular file or a
  // fifo as if it were a port.
  struct stat facts{};
  if (::stat(path.c_str(), &facts) != 0) return fail(SerialOpenStep::kOpen, errno);
  if (!S_ISCHR(facts.st_mode)) return fail(SerialOpenStep::kOpen, ENODEV);

  OwnedFd descriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!descriptor.IsOpen()) return fail(SerialOpenStep::kOpen, errno);
  termios found{};
  // The settings found here are put back if configuring fails, and are handed to TtyLine so its
  // destructor restores them.
  if (::tcgetattr(descriptor.Get(), &found) != 0) return fail(SerialOpenStep::kReadSettings, errno);
  if (!ApplyLineSettings(descriptor.Get(), settings)) {
    const int error = errno;
    ::tcsetattr(descriptor.Get(), TCSANOW, &found);
    return fail(SerialOpenStep::kConfigure, error);
  }
  if (settings.raise_dtr) {
    // Not every line has modem lines (a pty has none), so the result is not checked.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(descriptor.Get(), TIOCMBIS, &lines);
  }
  // Exclusive use while open: further opens of the device are refused (except for root).
  const bool exclusive = ::ioctl(descriptor.Get(), TIOCEXCL) == 0;
  // The TtyLine takes over the descriptor, so from here closing the device is its job.
  result.line = std::make_unique<TtyLine>(std::move(descriptor), settings.read_wait_ms, &found, exclusive);
  return result;
}

// A null restore means no settings are put back on destruction, as for a pty master. The
// descriptor is forced non-blocking whatever flags it came with.
TtyLine::TtyLine(OwnedFd descriptor, uint32_t read_wait_ms, const termios* restore, bool exclusive)
    : descriptor_(std::move(descriptor)),
      read_wait_ms_(read_wait_ms),
      restore_settings_(restore != nullptr),
      exclusive_(exclusive) {
  if (restore != nullptr) saved_settings_ = *restore;
  // Reads and writes wait in poll, never in the transfer itself, so that both keep their
  // time limits.
  const int flags = ::fcntl(descriptor_.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(descriptor_.Get(), F_SETFL, flags | O_NONBLOCK);
}

// The body runs before descriptor_ is destroyed, so the settings and exclusive use are released
// while the descriptor is still open.
TtyLine::~TtyLine() {
  if (restore_settings_) ::tcsetattr(descriptor_.Get(), TCSANOW, &saved_settings_);
  if (exclusive_) ::ioctl(descriptor_.Get(), TIOCNXCL);
}

// Returns no bytes and no error when nothing arrived within read_wait_ms_, and no bytes with an
// errno when the wait or the read fails.
LineTransfer TtyLine::Read(std::span<uint8_t> buffer) {
  short revents = 0;
  const int ready = PollFor(descriptor_.Get(), POLLIN, read_wait_ms_, revents);
  if (ready < 0) return LineTransfer{0, errno};
  if (ready == 0) return {};
  if ((revents & POLLNVAL) != 0) return LineTransfer{0, EBADF};
  for (;;) {
    const ssize_t got = ::read(descriptor_.Get(), buffer.data(), buffer.size());
    if (got > 0) return LineTransfer{static_cast<std::size_t>(got), 0};
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) return LineTransfer{0, errno};
    // Readable yet nothing to read: the other side has hung up (a terminal reads as empty
    // then, and would otherwise be polled in a tight loop).
    if ((revents & (POLLHUP | POLLERR)) != 0) return LineTransfer{0, EIO};
    return {};
  }
}

LineTransfer TtyLine::Write(std::span<const uint8_t> bytes) {
  // A 500-byte write gets 100 + 500 = 600 ms in all; whatever is unwritten when time runs out is
  // left out, and the count comes back with error 0.
  const uint32_t wait_ms = kWriteWaitBaseMs + static_cast<uint32_t>(bytes.size());
  const uint32_t start = TickCount();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const uint32_t elapsed = TickCount() - start;
    if (elapsed >= wait_ms) break;
    short revents = 0;
    const int ready = PollFor(descriptor_.Get(), POLLOUT, wait_ms - elapsed, revents);
    if (ready < 0) return LineTransfer{written, errno};
    if (ready == 0) break;
    const ssize_t put = ::write(descriptor_.Get(), bytes.data() + written, bytes.size() - written);
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A write that returns zero bytes is reported as EIO, so it cannot loop forever.
    return LineTransfer{written, put < 0 ? errno : EIO};
  }
  return LineTransfer{written, 0};
}

void TtyLine::PurgeInput() { ::tcflush(descriptor_.Get(), TCIFLUSH); }

void TtyLine::PurgeOutput() { ::tcflush(descriptor_.Get(), TCOFLUSH); }

// Returns nothing when the line has no modem lines; otherwise CTS, DSR, RI and CD are mapped to
// the modem_status bits.
std::optional<uint32_t> TtyLine::ModemStatus() {
  int lines = 0;
  if (::ioctl(descriptor_.Get(), TIOCMGET, &lines) != 0) return std::nullopt;
  uint32_t status = 0;
  if ((lines & TIOCM_CTS) != 0) status |= modem_status::kClearToSend;
  if ((lines & TIOCM_DSR) != 0) status |= modem_status::kDataSetReady;
  if ((lines & TIOCM_RI) != 0) status |= modem_status::kRing;
  if ((lines & TIOCM_CD) != 0) status |= modem_status::kCarrierDetect;
  return status;
}

}  // namespace grx::platform
