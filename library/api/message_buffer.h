// Copying texts into a caller's 256-byte message buffer: at most 255 bytes and a zero.
#pragma once

#include <cstring>
#include <string_view>

namespace grx {

inline constexpr std::size_t kMessageBufferSize = 256;

inline void CopyToMessageBuffer(char* buffer, std::string_view text) {
  if (buffer == nullptr) return;
  const std::size_t n = text.size() < kMessageBufferSize - 1 ? text.size() : kMessageBufferSize - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace grx
