// Test helpers for the serial link: a scripted peer that speaks raw frames on one end of a
// line, and the decoding of recorded wire bytes into frames.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_line.h"
#include "transport/link_frame.h"
#include "transport/link_frame_decoder.h"

namespace grx::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes EncodeFrame(FrameType type, uint8_t sequence, const Bytes& payload = {}) {
  Bytes wire(kLinkMaxWireFrame);
  wire.resize(EncodeLinkFrame(type, sequence, payload, wire));
  return wire;
}

struct SeenFrame {
  uint8_t type = 0;
  uint8_t sequence = 0;
  Bytes payload;
  bool intact = false;
};

// Frames with a valid header in recorded wire bytes.
inline std::vector<SeenFrame> DecodeFrames(const Bytes& wire) {
  std::vector<SeenFrame> frames;
  LinkFrameDecoder decoder;
  for (const uint8_t byte : wire) {
    if (decoder.Push(byte) != LinkFrameDecoder::Step::kFrame) continue;
    const auto frame = decoder.Frame();
    const auto header = ParseLinkFrameHeader(frame);
    if (!header) continue;
    frames.push_back(SeenFrame{header->type, header->sequence, Bytes(frame.begin() + kLinkHeaderSize, frame.end()),
                               LinkPayloadIntact(frame, *header)});
  }
  return frames;
}

// The far end of a line under the test's control: sends the frames a test scripts and
// reads what the link under test answers.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::unique_ptr<platform::SerialLine> line) : line_(std::move(line)) {}

  void SendRaw(const Bytes& wire) { line_->Write(wire); }
  void Send(FrameType type, uint8_t sequence, const Bytes& payload = {}) {
    SendRaw(EncodeFrame(type, sequence, payload));
  }

  // The next frame with a valid header, or nothing when none came within timeout_ms (a
  // guard against hanging: tests that expect a frame get it at once).
  std::optional<SeenFrame> Next(uint32_t timeout_ms = 5000) {
    const uint32_t start = platform::TickCount();
    for (;;) {
      while (!unread_.empty()) {
        const uint8_t byte = unread_.front();
        unread_.pop_front();
        if (decoder_.Push(byte) != LinkFrameDecoder::Step::kFrame) continue;
        const auto frame = decoder_.Frame();
        const auto header = ParseLinkFrameHeader(frame);
        if (header)
          return SeenFrame{header->type, header->sequence, Bytes(frame.begin() + kLinkHeaderSize, frame.end()),
                           LinkPayloadIntact(frame, *header)};
      }
      if (platform::TickCount() - start >= timeout_ms) return std::nullopt;
      uint8_t buffer[512];
      const platform::LineTransfer got = line_->Read(buffer);
      unread_.insert(unread_.end(), buffer, buffer + got.count);
    }
  }

 private:
  std::unique_ptr<platform::SerialLine> line_;
  LinkFrameDecoder decoder_;
  std::deque<uint8_t> unread_;
};

}  // namespace grx::testing
