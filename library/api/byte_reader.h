// ByteReader: the one bounds-checked reader of message bodies and other outside bytes. Every
// read checks the bytes left first and throws EProtocolError instead of reading past the end.
// Encoding as written by TOutStream. Not thread-safe; cheap to copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/exception.h"

namespace grx {

// Malformed outside bytes: counts or lengths that claim more than arrived.
class EProtocolError : public Exception {
 public:
  using Exception::Exception;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint8_t ReadByte();
  int32_t ReadInt();
  std::string ReadStr();
  std::string ReadShortStr();
  platform::DateTime ReadTime();
  std::span<const uint8_t> ReadBytes(std::size_t size);
  void Skip(std::size_t size) { ReadBytes(size); }

  std::size_t Offset() const { return offset_; }
  std::size_t Left() const { return bytes_.size() - offset_; }

 private:
  void Need(std::size_t size, const char* what) const;

  std::span<const uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace grx
