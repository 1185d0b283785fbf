#include "transport/link_frame_decoder.h"

namespace grx {

LinkFrameDecoder::Step LinkFrameDecoder::Push(uint8_t byte) {
  switch (state_) {
    case State::kHunting:
      if (byte == kLinkFlag) state_ = State::kAfterFlag;
      return Step::kNeedMore;
    case State::kAfterFlag:
      if (byte == kLinkFlag) return Step::kNeedMore;
      state_ = State::kCollecting;
      size_ = 0;
      escaped_ = false;
      break;
    case State::kCollecting:
      break;
  }

  if (byte == kLinkFlag && !escaped_) {
    // Collecting began with a non-flag byte, and a flag after an escape is stored, so the
    // frame is never empty here.
    state_ = State::kHunting;
    return Step::kFrame;
  }
  if (size_ == frame_.size()) {
    Reset();
    return Step::kDiscarded;
  }
  if (escaped_) {
    frame_[size_++] = static_cast<uint8_t>(byte ^ kLinkEscapeXor);
    escaped_ = false;
  } else if (byte == kLinkEscape) {
    escaped_ = true;
  } else {
    frame_[size_++] = byte;
  }
  return Step::kNeedMore;
}

void LinkFrameDecoder::Reset() {
  state_ = State::kHunting;
  escaped_ = false;
  size_ = 0;
}

}  // namespace grx
