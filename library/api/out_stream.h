// TOutStream: the request builder. A growable memory buffer with a write position; the
// position is the length of the body being assembled, and 0 means no request is being
// assembled. Writes go to the position (overwriting what lies there) and advance it. Memory
// stays allocated when the position returns to 0, so the next request reuses it.
//
// Body encoding (little-endian): byte; integer (32-bit signed); string (integer byte count,
// then the bytes); short string (one count byte, then at most 255 bytes); time stamp (eight
// 16-bit fields: year, month, day of week, day, hour, minute, second, millisecond).
//
// Not thread-safe: one session's calls never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace grx {

class TOutStream {
 public:
  void WriteByte(uint8_t value);
  void WriteInt(int32_t value);
  void WriteStr(std::string_view text);
  // Texts longer than 255 bytes do not fit a short string; callers check first.
  void WriteShortStr(std::string_view text);
  void WriteTime(const platform::DateTime& value);
  void WriteBytes(const void* data, std::size_t size);

  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position);
  void Clear() { position_ = 0; }
  bool Empty() const { return position_ == 0; }

  // The bytes before the position.
  std::span<const uint8_t> Body() const { return {memory_.data(), position_}; }
  const uint8_t* Memory() const { return memory_.data(); }
  uint8_t* Memory() { return memory_.data(); }

  // Replaces the whole body (the position becomes its size).
  void Assign(std::span<const uint8_t> body);

 private:
  uint8_t* Reserve(std::size_t size);

  std::vector<uint8_t> memory_;
  std::size_t position_ = 0;
};

// Little-endian and big-endian words, for the encoders on both ends.
void PutLe32(uint8_t* out, uint32_t value);
uint32_t GetLe32(const uint8_t* in);
void PutBe32(uint8_t* out, uint32_t value);
uint32_t GetBe32(const uint8_t* in);

}  // namespace grx
