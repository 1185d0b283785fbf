// DamagingRelay: a bad serial cable for tests. It moves bytes both ways between two lines
// (typically the masters of two pseudo-terminal pairs, whose slaves the two ends open as
// ports) and, once damage is switched on, drops or alters one byte in `one_in` on average,
// half of them dropped, half replaced by another value. The damage follows a fixed seed, so
// a run can be repeated.
//
// Thread-safety: one thread of its own serves both directions, so each line has one user;
// StartDamage and the counters may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "platform/serial_line.h"

namespace grx::testing {

class DamagingRelay {
 public:
  DamagingRelay(std::unique_ptr<platform::SerialLine> a, std::unique_ptr<platform::SerialLine> b, uint32_t one_in);
  ~DamagingRelay();
  DamagingRelay(const DamagingRelay&) = delete;
  DamagingRelay& operator=(const DamagingRelay&) = delete;

  void StartDamage() { damaging_ = true; }
  uint64_t Damaged() const { return damaged_; }  // bytes dropped or altered so far
  uint64_t Relayed() const { return relayed_; }  // bytes read from either line so far

 private:
  void Run();
  void Pass(platform::SerialLine& from, platform::SerialLine& to);

  std::unique_ptr<platform::SerialLine> a_;
  std::unique_ptr<platform::SerialLine> b_;
  const uint32_t one_in_;
  std::mt19937 generator_{20240601};
  std::atomic<bool> stop_{false};
  std::atomic<bool> damaging_{false};
  std::atomic<uint64_t> damaged_{0};
  std::atomic<uint64_t> relayed_{0};
  std::thread worker_;
};

}  // namespace grx::testing
