// GZLib: whole-buffer compression of message bodies in the zlib stream format (default
// level, 15-bit window, memory level 8, default strategy), and the exceptions that zlib
// failures become.
//
// CompressBuffer gives an output block of (n + n/512 + 12) rounded up to 256 bytes and grows
// it by 256 bytes whenever deflate runs out of room. DecompressBuffer starts with the
// estimate (or, when it is below 1, the input length rounded up to 256) and grows by the
// input length rounded up to 256; an exact estimate needs at most one growth. No output
// block survives a failure.
//
// Thread-safety: every function may run on any thread at the same time. Each thread keeps
// one compression stream and resets it for every body instead of setting up a new one: a
// fresh stream's 256 KB of state would be allocated and page-faulted anew for every message,
// which costs far more than compressing a typical small body. The bytes produced are the
// same. The stream is released when its thread ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/byte_block.h"
#include "platform/exception.h"

namespace grx {

class EZlibError : public Exception {
 public:
  using Exception::Exception;
};

class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

class EDecompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// The result unchanged when it is 0 or more. Otherwise raises ECompressionError (compressing)
// or EDecompressionError: for -1 (a system error inside zlib) "Zlib: WinApi error %d: '%s' in
// %s" with the thread's last system error and its text; for -2 to -6 "ZLib error %d: '%s' in
// %s" with zlib's text for the result; below that "ZLib error %d in %s".
int CheckZlibResult(int result, const char* operation, bool compressing);

// Raises ECompressionError; std::bad_alloc when memory runs out.
ByteBlock CompressBuffer(std::span<const uint8_t> input);

// output_estimate: the expected decompressed size, below 1 when unknown. Raises
// EDecompressionError (corrupt or truncated input); std::bad_alloc when memory runs out or
// the output would exceed the 2 GB a body can hold.
ByteBlock DecompressBuffer(std::span<const uint8_t> input, int32_t output_estimate);

namespace detail {

// CompressBuffer with a chosen initial output room. With the zlib in use the normal room is
// always enough, so this is the way to exercise the growth path.
ByteBlock CompressBufferWithRoom(std::span<const uint8_t> input, std::size_t initial_room);

}  // namespace detail

}  // namespace grx
