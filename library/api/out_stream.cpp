/*
 * Implements the request builder's writes and the 32-bit byte-order helpers. Every writer goes
 * through Reserve, which grows the vector only past its current size, returns the address at the
 * position and moves the position on. Writing after a lowered position therefore overwrites old
 * bytes. The returned pointer stays valid only until the next growth, which is why each writer
 * fills it at once.
 */
#include "api/out_stream.h"

#include <cstring>

namespace grx {

// Least significant byte first: 0x01020304 becomes 04 03 02 01, while PutBe32 gives 01 02 03 04.
void PutLe32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetLe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

void PutBe32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

uint32_t GetBe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 | static_cast<uint32_t>(in[2]) << 8 |
         static_cast<uint32_t>(in[3]);
}

uint8_t* TOutStream::Reserve(std::size_t size) {
  // Growth fills the new bytes with zeros; the vector never shrinks.
  if (position_ + size > memory_.size()) memory_.resize(position_ + size);
  uint8_t* at = memory_.data() + position_;
  position_ += size;
  return at;
}

void TOutStream::WriteByte(uint8_t value) { *Reserve(1) = value; }

void TOutStream::WriteInt(int32_t value) { PutLe32(Reserve(4), static_cast<uint32_t>(value)); }

void TOutStream::WriteStr(std::string_view text) {
  WriteInt(static_cast<int32_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

void TOutStream::WriteShortStr(std::string_view text) {
  // Longer texts are cut to 255 bytes, and the count matches what is written.
  const std::size_t n = text.size() > 255 ? 255 : text.size();
  WriteByte(static_cast<uint8_t>(n));
  WriteBytes(text.data(), n);
}

void TOutStream::WriteTime(const platform::DateTime& v) {
  uint8_t* at = Reserve(16);
  // Day of week comes before day, the same field order the logon reply's stamp uses.
  const uint16_t fields[8] = {v.year, v.month, v.day_of_week, v.day, v.hour, v.minute, v.second, v.millisecond};
  for (int i = 0; i < 8; ++i) {
    at[2 * i] = static_cast<uint8_t>(fields[i]);
    at[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
}

void TOutStream::WriteBytes(const void* data, std::size_t size) {
  // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
  if (size == 0) return;
  std::memcpy(Reserve(size), data, size);
}

void TOutStream::SetPosition(std::size_t position) {
  if (position > memory_.size()) memory_.resize(position);
  position_ = position;
}

void TOutStream::Assign(std::span<const uint8_t> body) {
  // Bytes past the new size stay in memory but fall outside Body.
  position_ = 0;
  WriteBytes(body.data(), body.size());
}

}  // namespace grx
