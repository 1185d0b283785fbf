// InterruptibleLine: a serial line that another thread can make fail. The serial link's
// waits are blocking loops over line reads of at most a short while (100 ms on a port); once
// interrupted, every read and write fails with ECANCELED, so a link operation under way
// gives up within that while instead of running to its own time-out. Resume lets the line
// work again (for the disconnect handshake that follows).
//
// Thread-safety: Interrupt and Resume from any thread; the transfers from one thread at a
// time, as for every SerialLine.
#pragma once

#include <atomic>
#include <memory>

#include "platform/serial_line.h"

namespace qx {

class InterruptibleLine final : public grx::platform::SerialLine {
 public:
  explicit InterruptibleLine(std::unique_ptr<grx::platform::SerialLine> line) : line_(std::move(line)) {}

  void Interrupt() { interrupted_ = true; }
  void Resume() { interrupted_ = false; }

  grx::platform::LineTransfer Read(std::span<uint8_t> buffer) override;
  grx::platform::LineTransfer Write(std::span<const uint8_t> bytes) override;
  void PurgeInput() override { line_->PurgeInput(); }
  void PurgeOutput() override { line_->PurgeOutput(); }
  std::optional<uint32_t> ModemStatus() override { return line_->ModemStatus(); }

 private:
  std::unique_ptr<grx::platform::SerialLine> line_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace qx
