/*
 * Builds and checks the link's frames: a header (type, sequence, big-endian payload length,
 * little-endian payload checksum and a checksum over the header's first six bytes) followed by the
 * payload, byte-stuffed between two flag bytes for sending. Parsing works on a frame that is
 * already unstuffed: the header is checked first, then the payload against its stated length and
 * checksum.
 */
#include "transport/link_frame.h"

#include <stdexcept>

namespace grx {

uint16_t LinkChecksum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  std::size_t i = 0;
  // Sums little-endian 16-bit words, with an odd last byte taken as a high half: 01 02 03 sums
  // 0x0201 + 0x0300 = 0x0501 and gives 0xFAFE, and an empty span gives 0xFFFF.
  for (; i + 1 < bytes.size(); i += 2) sum += static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8);
  if (i < bytes.size()) sum += static_cast<uint32_t>(bytes[i]) << 8;
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::size_t EncodeLinkFrame(FrameType type, uint8_t sequence, std::span<const uint8_t> payload,
                            std::span<uint8_t> out) {
  if (payload.size() > kLinkMaxPayload) throw std::length_error("link frame payload above 2048 bytes");
  // The worst case is every header and payload byte escaped into two bytes, plus the two flags.
  if (out.size() < 2 * (kLinkHeaderSize + payload.size()) + 2) throw std::length_error("link frame buffer too small");

  uint8_t header[kLinkHeaderSize];
  header[0] = static_cast<uint8_t>(type);
  header[1] = sequence;
  header[2] = static_cast<uint8_t>(payload.size() >> 8);
  header[3] = static_cast<uint8_t>(payload.size() & 0xFF);
  const uint16_t payload_checksum = LinkChecksum(payload);
  header[4] = static_cast<uint8_t>(payload_checksum & 0xFF);
  header[5] = static_cast<uint8_t>(payload_checksum >> 8);
  const uint16_t header_checksum = LinkChecksum(std::span<const uint8_t>(header, 6));
  header[6] = static_cast<uint8_t>(header_checksum & 0xFF);
  header[7] = static_cast<uint8_t>(header_checksum >> 8);

  std::size_t size = 0;
  auto put = [&out, &size](uint8_t byte) {
    // A flag or escape byte inside the frame is sent as the escape byte followed by the byte XORed
    // with kLinkEscapeXor, so an unescaped flag only marks a frame's edge.
    if (byte == kLinkFlag || byte == kLinkEscape) {
      out[size++] = kLinkEscape;
      out[size++] = static_cast<uint8_t>(byte ^ kLinkEscapeXor);
    } else {
      out[size++] = byte;
    }
  };
  out[size++] = kLinkFlag;
  for (const uint8_t byte : header) put(byte);
  for (const uint8_t byte : payload) put(byte);
  out[size++] = kLinkFlag;
  return size;
}

std::optional<LinkFrameHeader> ParseLinkFrameHeader(std::span<const uint8_t> frame) {
  if (frame.size() < kLinkHeaderSize) return std::nullopt;
  const uint16_t stated = static_cast<uint16_t>(frame[6] | (frame[7] << 8));
  // Only the header is checked here; LinkPayloadIntact checks the rest once the length is known.
  if (LinkChecksum(frame.first(6)) != stated) return std::nullopt;
  LinkFrameHeader header;
  header.type = frame[0];
  header.sequence = frame[1];
  header.payload_length = static_cast<uint16_t>((frame[2] << 8) | frame[3]);
  header.payload_checksum = static_cast<uint16_t>(frame[4] | (frame[5] << 8));
  return header;
}

bool LinkPayloadIntact(std::span<const uint8_t> frame, const LinkFrameHeader& header) {
  // A frame longer or shorter than the header plus the stated length fails before any checksum is
  // computed.
  if (frame.size() != kLinkHeaderSize + header.payload_length) return false;
  return LinkChecksum(frame.subspan(kLinkHeaderSize)) == header.payload_checksum;
}

}  // namespace grx
