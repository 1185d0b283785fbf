// Bounds-checked reading of outside input (step data, records): every read that would pass the
// end fails with the given code instead of reading past it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "failure.h"

namespace zpki {

class ByteReader {
 public:
  ByteReader(std::span<const uint8_t> bytes, uint32_t failure_code) : bytes_(bytes), code_(failure_code) {}

  std::span<const uint8_t> Take(std::size_t count) {
    if (count > bytes_.size() - pos_) Fail(code_, "data end early");
    const auto out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  uint8_t U8() { return Take(1)[0]; }
  uint16_t U16() {
    const auto b = Take(2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
  }
  uint32_t U32() {
    const auto b = Take(4);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  }
  uint64_t U64() {
    const uint64_t high = U32();
    return high << 32 | U32();
  }
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const uint8_t> bytes_;
  uint32_t code_;
  std::size_t pos_ = 0;
};

// Big-endian appends for building step data.
class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v >> 32));
    U32(static_cast<uint32_t>(v));
  }
  void Put(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Little-endian 32-bit fields of fixed-layout records.
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace zpki
