/*
 * Checks the link framing layer piece by piece: the checksum over little-endian 16-bit words, the
 * encoder that wraps a header and payload in flag bytes with byte stuffing, the decoder that takes
 * one byte at a time and recovers unstuffed frames from noisy input, and the header parser with
 * its separate payload check. The Encode and Decode helpers turn those calls into whole byte
 * vectors, so each test compares complete frames. The decoder's output is what
 * ParseLinkFrameHeader and LinkPayloadIntact take, in that order.
 */
#include "transport/link_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/link_frame_decoder.h"

namespace grx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Sizes the output for the largest wire frame, then trims it to the length EncodeLinkFrame
// returns.
Bytes Encode(FrameType type, uint8_t sequence, const Bytes& payload) {
  Bytes wire(kLinkMaxWireFrame);
  wire.resize(EncodeLinkFrame(type, sequence, payload, wire));
  return wire;
}

// Every frame the decoder completes while eating the bytes.
std::vector<Bytes> Decode(LinkFrameDecoder& decoder, const Bytes& wire) {
  std::vector<Bytes> frames;
  // Feeds one byte at a time and copies out each frame as soon as Push reports it complete.
  for (const uint8_t byte : wire)
    if (decoder.Push(byte) == LinkFrameDecoder::Step::kFrame)
      frames.emplace_back(decoder.Frame().begin(), decoder.Frame().end());
  return frames;
}

// The result is the complement of the folded sum. For example, "ab" is the word 0x6261 and gives
// 0x9D9E, and an empty input sums to 0 and gives 0xFFFF.
TEST(LinkChecksum, SumsLittleEndianWordsWithEndAroundCarry) {
  struct Case {
    Bytes data;
    uint16_t expected;
  };
  const Case cases[] = {
      {Of("abc"), 0x3A9E},                  // odd length: 'c' is the high byte of the last word
      {{}, 0xFFFF},                         // nothing summed
      {Of("ab"), 0x9D9E},                   // ~0x6261
      {{0xFF, 0xFF, 0x01, 0x00}, 0xFFFE},   // 0xFFFF + 0x0001 carries round to 0x0001
      {{0x00, 0x80, 0x00, 0x80}, 0xFFFE},   // 0x8000 + 0x8000 = 0x10000 -> 0x0001
  };
  for (const Case& c : cases) EXPECT_EQ(LinkChecksum(c.data), c.expected) << ::testing::PrintToString(c.data);
}

TEST(EncodeLinkFrame, BuildsTheKnownWireBytes) {
  // Neither the type nor the sequence 0x10 needs stuffing, so the frame is just the two flags
  // around the plain header.
  EXPECT_EQ(Encode(FrameType::kConnect, 0x10, {}), (Bytes{0x97, 0x01, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xEF, 0x97}));
  // Header 00 97 00 03 9E 3A 61 2B: the sequence 0x97 itself is stuffed.
  EXPECT_EQ(Encode(FrameType::kData, 0x97, Of("abc")),
            (Bytes{0x97, 0x00, 0xB3, 0xB7, 0x00, 0x03, 0x9E, 0x3A, 0x61, 0x2B, 0x61, 0x62, 0x63, 0x97}));
  // Payload bytes 0x97 and 0xB3 are stuffed, and so is the 0x97 of the header checksum 0xCF97.
  EXPECT_EQ(Encode(FrameType::kData, 0x01, {0x97, 0xB3, 0x20}),
            (Bytes{0x97, 0x00, 0x01, 0x00, 0x03, 0x68, 0x2C, 0xB3, 0xB7, 0xCF, 0xB3, 0xB7, 0xB3, 0x93, 0x20, 0x97}));
}

// Two refusals: a payload one byte over kLinkMaxPayload, and a 10-byte payload with a 20-byte
// output buffer. Both throw std::length_error.
TEST(EncodeLinkFrame, RefusesPayloadsAboveTheMaximum) {
  Bytes out(2 * kLinkMaxWireFrame);
  EXPECT_THROW(EncodeLinkFrame(FrameType::kData, 0, Bytes(kLinkMaxPayload + 1), out), std::length_error);
  Bytes small(20);
  EXPECT_THROW(EncodeLinkFrame(FrameType::kData, 0, Bytes(10), small), std::length_error);
}

// Because 7 is odd, a full-size payload of i * 7 contains every byte value, flag and escape
// included. The sequence 0xB3 is itself stuffed, and all of it must come back exact.
TEST(LinkFrameDecoder, RestoresEveryByteValueOfAFullFrame) {
  Bytes payload(kLinkMaxPayload);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  LinkFrameDecoder decoder;
  const std::vector<Bytes> frames = Decode(decoder, Encode(FrameType::kData, 0xB3, payload));
  ASSERT_EQ(frames.size(), 1u);
  const auto header = ParseLinkFrameHeader(frames[0]);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->type, 0);
  EXPECT_EQ(header->sequence, 0xB3);
  EXPECT_EQ(header->payload_length, kLinkMaxPayload);
  EXPECT_TRUE(LinkPayloadIntact(frames[0], *header));
  EXPECT_EQ(Bytes(frames[0].begin() + kLinkHeaderSize, frames[0].end()), payload);
}

TEST(LinkFrameDecoder, FindsFramesInNoiseAndDropsWhatCannotBeOne) {
  const Bytes ack = Encode(FrameType::kAck, 5, {});
  // The wire without its two flags is the decoded frame only because no byte of this ack needed
  // stuffing.
  const Bytes ack_frame(ack.begin() + 1, ack.end() - 1);  // no flags, no stuffing needed
  struct Case {
    const char* name;
    Bytes wire;
    std::vector<Bytes> frames;
  };
  // kLinkMaxFrame + 1 bytes between flags must be dropped. The flag that closes them and the ack's
  // own opening flag act as repeated flags, so only the ack is found.
  Bytes overlong = {0x97};
  overlong.insert(overlong.end(), kLinkMaxFrame + 1, 0x41);
  overlong.push_back(0x97);
  overlong.insert(overlong.end(), ack.begin(), ack.end());
  const Case cases[] = {
      {"noise before the flag is discarded", {0x01, 0x02, 0x03, 0x97, 0x41, 0x42, 0x97}, {{0x41, 0x42}}},
      {"repeated flags are skipped", {0x97, 0x97, 0x97, 0x41, 0x97}, {{0x41}}},
      {"an escaped byte is kept XOR 0x20, even a flag", {0x97, 0xB3, 0x97, 0xB3, 0x41, 0x97}, {{0xB7, 0x61}}},
      {"back-to-back frames share nothing", {0x97, 0x41, 0x97, 0x97, 0x42, 0x97}, {{0x41}, {0x42}}},
      {"a frame longer than 2056 bytes is dropped and the next one found", overlong, {ack_frame}},
      {"2056 bytes are still a frame", [] {
         Bytes w = {0x97};
         w.insert(w.end(), kLinkMaxFrame, 0x41);
         w.push_back(0x97);
         return w;
       }(), {Bytes(kLinkMaxFrame, 0x41)}},
  };
  for (const Case& c : cases) {
    LinkFrameDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.wire), c.frames) << c.name;
  }
}

// Reset in mid-frame: the bytes after it up to the next flag are treated as noise, and that flag
// opens the frame {0x44}.
TEST(LinkFrameDecoder, ResetDropsTheFrameInProgress) {
  LinkFrameDecoder decoder;
  Decode(decoder, {0x97, 0x41, 0x42});
  decoder.Reset();
  // The rest of the interrupted frame is noise up to its closing flag, which opens the next.
  EXPECT_EQ(Decode(decoder, {0x43, 0x97, 0x44, 0x97}), (std::vector<Bytes>{{0x44}}));
}

// first(7) is one byte short of the 8-byte header. Flipping byte 1, the sequence, breaks the
// header checksum. Flipping the last byte, or dropping it, fails only the payload check against
// the parsed header.
TEST(ParseLinkFrameHeader, AcceptsOnlyWholeHeadersWithTheirChecksum) {
  Bytes wire = Encode(FrameType::kData, 9, Of("xyz"));
  Bytes frame(wire.begin() + 1, wire.end() - 1);
  const auto header = ParseLinkFrameHeader(frame);
  ASSERT_TRUE(header);
  EXPECT_TRUE(LinkPayloadIntact(frame, *header));

  EXPECT_FALSE(ParseLinkFrameHeader(std::span<const uint8_t>(frame).first(7)));
  Bytes bad_header = frame;
  bad_header[1] ^= 0x01;
  EXPECT_FALSE(ParseLinkFrameHeader(bad_header));

  Bytes bad_payload = frame;
  bad_payload.back() ^= 0x01;
  EXPECT_FALSE(LinkPayloadIntact(bad_payload, *header));
  Bytes short_payload(frame.begin(), frame.end() - 1);
  EXPECT_FALSE(LinkPayloadIntact(short_payload, *header));
}

}  // namespace
}  // namespace grx
