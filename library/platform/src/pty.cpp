#include "platform/pty.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <utility>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/last_error.h"
#include "platform/serial_port.h"

namespace grx::platform {

namespace {

[[noreturn]] void Fail(const char* step) {
  const int error = errno;
  throw Exception(Format("pseudo-terminal: %s failed: %s", step, SystemErrorText(error).c_str()), error);
}

}  // namespace

PtyPair PtyPair::Open() {
  PtyPair pair;
  pair.master_ = OwnedFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master_.IsOpen()) Fail("posix_openpt");
  if (::grantpt(pair.master_.Get()) != 0) Fail("grantpt");
  if (::unlockpt(pair.master_.Get()) != 0) Fail("unlockpt");
  char name[128] = {};
  if (::ptsname_r(pair.master_.Get(), name, sizeof name) != 0) Fail("ptsname");
  pair.slave_path_ = name;
  pair.slave_keeper_ = OwnedFd(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!pair.slave_keeper_.IsOpen()) Fail("open of the slave");
  // A fresh pty echoes and edits lines; bytes written before a program configures the
  // slave must already pass unchanged.
  SerialPortSettings raw;
  raw.baud_rate = 0;
  raw.hardware_handshake = false;
  if (!ApplyLineSettings(pair.slave_keeper_.Get(), raw)) Fail("tcsetattr");
  return pair;
}

std::unique_ptr<SerialLine> PtyPair::TakeMasterLine(uint32_t read_wait_ms) {
  if (!master_.IsOpen()) return nullptr;
  // The master has no settings of its own to restore and no exclusive mode.
  return std::make_unique<TtyLine>(std::move(master_), read_wait_ms, nullptr, false);
}

}  // namespace grx::platform
