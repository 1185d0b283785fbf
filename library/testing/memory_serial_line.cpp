/*
 * Joins two in-memory ends through one shared, lock-guarded State. A write at one side logs the
 * bytes, lets that side's fault edit a copy, and appends the result to the other side's inbox,
 * waking any reader. Reads wait on the condition variable for bytes or a failure. The pair object
 * itself only hands out the ends and sets the faults, modem status and failures on the State that
 * the ends share.
 */
#include "testing/memory_serial_line.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace grx::testing {

struct MemorySerialLinePair::State {
  explicit State(uint32_t wait) : read_wait_ms(wait) {}

  const uint32_t read_wait_ms;
  mutable std::mutex lock;
  std::condition_variable arrived;
  // Indexed by side: inbox[kA] is what end A reads, and B's writes fill it.
  std::deque<uint8_t> inbox[2];  // bytes waiting to be read at each side
  std::vector<Write> writes;
  Fault faults[2];
  std::optional<uint32_t> modem_status[2];
  int failure[2] = {0, 0};
};

namespace {

using Side = MemorySerialLinePair::Side;

class MemoryEnd final : public platform::SerialLine {
 public:
  MemoryEnd(std::shared_ptr<MemorySerialLinePair::State> state, Side side) : state_(std::move(state)), side_(side) {}

  platform::LineTransfer Read(std::span<uint8_t> buffer) override {
    std::unique_lock<std::mutex> guard(state_->lock);
    auto& inbox = state_->inbox[side_];
    // Waits at most read_wait_ms. The predicate guards against spurious wakeups, and a time-out
    // with nothing waiting returns a count of 0.
    state_->arrived.wait_for(guard, std::chrono::milliseconds(state_->read_wait_ms),
                             [&] { return !inbox.empty() || state_->failure[side_] != 0; });
    // A failure wins over waiting bytes, so a failed end reads nothing even with data queued.
    if (state_->failure[side_] != 0) return platform::LineTransfer{0, state_->failure[side_]};
    const std::size_t count = std::min(buffer.size(), inbox.size());
    std::copy_n(inbox.begin(), count, buffer.begin());
    inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(count));
    return platform::LineTransfer{count, 0};
  }

  platform::LineTransfer Write(std::span<const uint8_t> bytes) override {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->failure[side_] != 0) return platform::LineTransfer{0, state_->failure[side_]};
    std::vector<uint8_t> sent(bytes.begin(), bytes.end());
    // Logged before the fault runs, so Writes shows the bytes as they were handed over, not as
    // they were delivered.
    state_->writes.push_back(MemorySerialLinePair::Write{side_, sent});
    if (state_->faults[side_]) state_->faults[side_](sent);
    auto& peer_inbox = state_->inbox[1 - side_];
    peer_inbox.insert(peer_inbox.end(), sent.begin(), sent.end());
    state_->arrived.notify_all();
    // Reports the full count even when the fault dropped bytes, so the writer cannot tell that a
    // fault changed them.
    return platform::LineTransfer{bytes.size(), 0};
  }

  void PurgeInput() override {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->inbox[side_].clear();
  }

  void PurgeOutput() override {}  // written bytes are delivered at once; nothing waits

  std::optional<uint32_t> ModemStatus() override {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->modem_status[side_];
  }

 private:
  std::shared_ptr<MemorySerialLinePair::State> state_;
  Side side_;
};

}  // namespace

MemorySerialLinePair::MemorySerialLinePair(uint32_t read_wait_ms) : state_(std::make_shared<State>(read_wait_ms)) {}

std::unique_ptr<platform::SerialLine> MemorySerialLinePair::TakeEnd(Side side) {
  // Each side can be taken once. The end holds the State by shared pointer, so it stays valid
  // after the pair is gone.
  if (taken_[side]) throw std::logic_error("this end of the memory line was taken already");
  taken_[side] = true;
  return std::make_unique<MemoryEnd>(state_, side);
}

std::vector<MemorySerialLinePair::Write> MemorySerialLinePair::Writes() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->writes;
}

void MemorySerialLinePair::SetFault(Side from, Fault fault) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->faults[from] = std::move(fault);
}

void MemorySerialLinePair::SetModemStatus(Side side, std::optional<uint32_t> status) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->modem_status[side] = status;
}

void MemorySerialLinePair::SetFailure(Side side, int error) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->failure[side] = error;
  // Wakes a reader blocked in Read so it sees the failure at once instead of at the end of its
  // wait.
  state_->arrived.notify_all();
}

}  // namespace grx::testing
