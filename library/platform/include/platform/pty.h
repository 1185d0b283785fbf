// PtyPair: a pseudo-terminal pair standing in for a serial cable. A program opens the slave
// device by its path as a serial port; the other side of the link runs on the master.
// The demo server offers its serial listener this way, and the tests and benchmarks run
// the link over pairs.
//
// The pair keeps its own descriptor of the slave open for its whole life, so that the
// master does not see a hang-up each time the program on the slave closes the port; a
// client can come and go and come again. The line is raw from the start, before any
// program has configured it.
//
// Thread-safety: a pair is used by one thread at a time; a line taken from it belongs to
// its new owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/owned_fd.h"
#include "platform/serial_line.h"

namespace grx::platform {

class PtyPair {
 public:
  // A new pair; throws grx::Exception with the system's text when none can be made.
  static PtyPair Open();

  PtyPair(PtyPair&&) noexcept = default;
  PtyPair& operator=(PtyPair&&) noexcept = default;

  const std::string& SlavePath() const { return slave_path_; }

  // The master side as a serial line (once; later calls give nothing). Its reads wait up to
  // read_wait_ms for the first byte.
  std::unique_ptr<SerialLine> TakeMasterLine(uint32_t read_wait_ms = 100);

 private:
  PtyPair() = default;

  OwnedFd master_;
  OwnedFd slave_keeper_;
  std::string slave_path_;
};

}  // namespace grx::platform
