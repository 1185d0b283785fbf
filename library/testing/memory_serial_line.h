// MemorySerialLinePair: two serial lines joined in memory, for tests of the serial link.
// Bytes written at one end are read at the other. Each end keeps the timing contract of a
// port (a read returns at once with waiting bytes, else waits a short, configurable while
// for the first). Tests can look at every write in order (the wire as it left each end),
// alter or drop bytes on their way, and set the modem status or a failure of an end.
//
// Thread-safety: the pair and its two ends may be used from different threads (one thread
// per end, as the link requires).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/serial_line.h"

namespace grx::testing {

class MemorySerialLinePair {
 public:
  enum Side { kA = 0, kB = 1 };

  struct Write {
    Side from;
    std::vector<uint8_t> bytes;
  };

  // Changes the bytes of one write on their way (drop, alter, add); runs under the pair's
  // lock, so it must not touch the pair.
  using Fault = std::function<void(std::vector<uint8_t>& bytes)>;

  explicit MemorySerialLinePair(uint32_t read_wait_ms = 5);

  // The line of one end (once per side; it may outlive the pair).
  std::unique_ptr<platform::SerialLine> TakeEnd(Side side);

  // Every write so far, in order, as it was handed to the line (before any fault).
  std::vector<Write> Writes() const;

  void SetFault(Side from, Fault fault);
  void SetModemStatus(Side side, std::optional<uint32_t> status);
  // From now on every read and write at the side fails with this errno (0 ends that).
  void SetFailure(Side side, int error);

  struct State;

 private:
  std::shared_ptr<State> state_;
  bool taken_[2] = {false, false};
};

}  // namespace grx::testing
