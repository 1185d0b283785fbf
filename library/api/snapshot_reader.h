// SnapshotReader: walks the caller's snapshot bytes. Texts are limited to 1023 bytes; every
// failure names what could not be read and how many bytes were left, and nothing is read
// past the caller's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/exception.h"

namespace grx {

class ESnapshotError : public Exception {
 public:
  using Exception::Exception;
};

class SnapshotReader {
 public:
  explicit SnapshotReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  int32_t ReadInt();
  std::string ReadString();

 private:
  std::size_t Left() const { return bytes_.size() - offset_; }

  std::span<const uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace grx
