// Frames of the serial link: the wire format both ends of a serial line speak.
//
// On the wire a frame is a 0x97 flag, the header and payload byte-stuffed, and a closing
// 0x97 flag. Stuffing: 0x97 is sent as B3 B7 and 0xB3 as B3 93 (the escape 0xB3, then the
// byte XOR 0x20); every other byte as it is. The unstuffed frame:
//
//   offset 0  type
//          1  sequence number (wraps modulo 256)
//          2  payload length, big-endian, 0..2048
//          4  payload checksum, little-endian (LinkChecksum of the payload)
//          6  header checksum, little-endian (LinkChecksum of bytes 0..5)
//          8  payload
//
// Thread-safety: everything here is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace grx {

enum class FrameType : uint8_t {
  kData = 0,           // sequence: the sender's send sequence; 1..2048 bytes of stream data
  kConnect = 1,        // sequence: the sender's initial send sequence
  kAck = 2,            // sequence: the next sequence the receiver expects
  kConnectAck = 3,     // sequence: the accepting side's send sequence
  kDisconnect = 4,     // sequence: the sender's send sequence
  kDisconnectAck = 6,  // sequence: the sender's send sequence
};

inline constexpr uint8_t kLinkFlag = 0x97;
inline constexpr uint8_t kLinkEscape = 0xB3;
inline constexpr uint8_t kLinkEscapeXor = 0x20;
// Types 4 to 7 all end the link.
inline constexpr uint8_t kLinkDisconnectBit = 0x04;

inline constexpr std::size_t kLinkHeaderSize = 8;
inline constexpr std::size_t kLinkMaxPayload = 2048;
inline constexpr std::size_t kLinkMaxFrame = kLinkHeaderSize + kLinkMaxPayload;   // unstuffed: 2056
inline constexpr std::size_t kLinkMaxWireFrame = 2 * kLinkMaxFrame + 2;           // stuffed: 4114
// A frame without payload never needs more than this on the wire.
inline constexpr std::size_t kLinkMaxControlFrame = 2 * kLinkHeaderSize + 2;

// The one's-complement sum of the bytes as little-endian 16-bit words with end-around
// carry (an odd last byte is the high byte of a word whose low byte is 0), complemented.
// "abc" gives 0x3A9E; no bytes give 0xFFFF.
uint16_t LinkChecksum(std::span<const uint8_t> bytes);

// Builds the stuffed frame with both flags into out and gives its size. payload must not
// exceed kLinkMaxPayload; out must hold kLinkMaxWireFrame bytes for a full payload
// (2 * (8 + payload size) + 2 always suffices). Throws std::length_error otherwise.
std::size_t EncodeLinkFrame(FrameType type, uint8_t sequence, std::span<const uint8_t> payload,
                            std::span<uint8_t> out);

struct LinkFrameHeader {
  uint8_t type = 0;  // any value off the wire, not only the FrameType ones
  uint8_t sequence = 0;
  uint16_t payload_length = 0;
  uint16_t payload_checksum = 0;
};

// The header of an unstuffed frame when the frame has at least 8 bytes and the header
// checksum matches; nothing otherwise.
std::optional<LinkFrameHeader> ParseLinkFrameHeader(std::span<const uint8_t> frame);

// Whether the frame's size matches its length field and its payload its checksum.
bool LinkPayloadIntact(std::span<const uint8_t> frame, const LinkFrameHeader& header);

}  // namespace grx
