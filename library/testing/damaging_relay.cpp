/*
 * Runs a worker thread that alternately pumps one read's worth of bytes from line a to line b and
 * then back; once damage is on, it drops or alters bytes picked by the seeded generator and counts
 * them, and the destructor's stop flag ends both the pump loop and any unfinished write.
 */
#include "testing/damaging_relay.h"

#include <span>
#include <vector>

namespace grx::testing {

DamagingRelay::DamagingRelay(std::unique_ptr<platform::SerialLine> a, std::unique_ptr<platform::SerialLine> b,
                             uint32_t one_in)
    : a_(std::move(a)), b_(std::move(b)), one_in_(one_in) {
  worker_ = std::thread([this] { Run(); });
}

DamagingRelay::~DamagingRelay() {
  stop_ = true;
  worker_.join();
}

void DamagingRelay::Run() {
  while (!stop_) {
    Pass(*a_, *b_);
    Pass(*b_, *a_);
  }
}

void DamagingRelay::Pass(platform::SerialLine& from, platform::SerialLine& to) {
  uint8_t buffer[4096];
  const platform::LineTransfer got = from.Read(buffer);
  relayed_ += got.count;
  std::vector<uint8_t> passed;
  for (std::size_t i = 0; i < got.count; ++i) {
    // With one_in_ of 100, a byte is hit when a draw is a multiple of 100, about one in 100, and
    // the next draw picks drop or alter.
    if (damaging_ && generator_() % one_in_ == 0) {
      ++damaged_;
      if (generator_() % 2 == 0) continue;  // dropped
      // The mask runs from 1 to 255 and is never 0, so an altered byte always differs: 0x41 ^ 3
      // gives 0x42.
      passed.push_back(static_cast<uint8_t>(buffer[i] ^ (1u + generator_() % 255u)));
      continue;
    }
    passed.push_back(buffer[i]);
  }
  std::span<const uint8_t> rest(passed);
  while (!rest.empty() && !stop_) rest = rest.subspan(to.Write(rest).count);
}

}  // namespace grx::testing
