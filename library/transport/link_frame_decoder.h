// LinkFrameDecoder: finds the frames in the bytes read off a serial line and undoes the
// byte stuffing, one byte at a time.
//
// Bytes up to a 0x97 flag are discarded, further flags skipped; the frame runs to the next
// flag. An escape 0xB3 is dropped and the byte after it kept XOR 0x20, whatever it is. A
// frame that grows past 2056 bytes is discarded at its next byte, and so is the frame in
// progress when the line falls silent (Reset); either way the decoder goes back to hunting
// for a flag. Nothing is allocated: the frame lives in a fixed buffer inside the decoder.
//
// Thread-safety: one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "transport/link_frame.h"

namespace grx {

class LinkFrameDecoder {
 public:
  enum class Step {
    kNeedMore,  // the byte was taken; no frame yet
    kFrame,     // a frame is complete: Frame() until the next Push
    kDiscarded  // an over-long frame was dropped
  };

  Step Push(uint8_t byte);

  // The last complete unstuffed frame (valid right after Push returned kFrame).
  std::span<const uint8_t> Frame() const { return std::span<const uint8_t>(frame_.data(), size_); }

  // Drops the frame in progress and hunts for the next flag.
  void Reset();

 private:
  enum class State { kHunting, kAfterFlag, kCollecting };

  State state_ = State::kHunting;
  bool escaped_ = false;
  std::size_t size_ = 0;
  std::array<uint8_t, kLinkMaxFrame> frame_{};
};

}  // namespace grx
