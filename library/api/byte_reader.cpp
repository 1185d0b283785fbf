/*
 * Reads little-endian values from a borrowed span through one moving offset. Every read goes
 * through Need first, so a short buffer throws EProtocolError naming the item, its size, the
 * offset and the bytes left, and the offset stays where it was.
 */
#include "api/byte_reader.h"

#include "api/out_stream.h"
#include "platform/format.h"

namespace grx {

// Compares against Left() instead of adding size to offset_, so a huge size cannot wrap around and
// pass the check.
void ByteReader::Need(std::size_t size, const char* what) const {
  if (size > Left())
    throw EProtocolError(Format("Malformed data: %s of %zu bytes at offset %zu, only %zu bytes left", what, size,
                                offset_, Left()));
}

uint8_t ByteReader::ReadByte() {
  Need(1, "byte");
  return bytes_[offset_++];
}

int32_t ByteReader::ReadInt() {
  Need(4, "integer");
  const auto value = static_cast<int32_t>(GetLe32(bytes_.data() + offset_));
  offset_ += 4;
  return value;
}

std::string ByteReader::ReadStr() {
  const int32_t n = ReadInt();
  // The length is checked for sign before the cast to size_t; offset_ - 4 points back at the
  // length field itself.
  if (n < 0) throw EProtocolError(Format("Malformed data: negative string length %d at offset %zu", n, offset_ - 4));
  const auto bytes = ReadBytes(static_cast<std::size_t>(n));
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string ByteReader::ReadShortStr() {
  const uint8_t n = ReadByte();
  const auto bytes = ReadBytes(n);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

platform::DateTime ByteReader::ReadTime() {
  const auto raw = ReadBytes(16);
  uint16_t f[8];
  // Eight 16-bit little-endian fields in order, e.g. bytes 0xD4 0x07 give 0x07D4 = 2004.
  for (int i = 0; i < 8; ++i) f[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  return platform::DateTime{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

std::span<const uint8_t> ByteReader::ReadBytes(std::size_t size) {
  Need(size, "block");
  const auto out = bytes_.subspan(offset_, size);
  offset_ += size;
  return out;
}

}  // namespace grx
