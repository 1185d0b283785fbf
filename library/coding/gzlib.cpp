#include "coding/gzlib.h"

// next_in of the stream record is then a pointer to const, as the input is.
#define ZLIB_CONST
#include <zlib.h>

#include <cstdint>
#include <new>
#include <string>

#include "platform/format.h"
#include "platform/last_error.h"

namespace grx {

namespace {

constexpr std::size_t kCompressGrowthStep = 256;
constexpr std::size_t kMaxBlockSize = INT32_MAX;  // byte counts travel as 32-bit signed values

// zlib's texts for its results 2 down to -6, indexed by 2 minus the result.
constexpr const char* kZlibMessages[] = {
    "need dictionary",     "stream end",   "",
    "file error",          "stream error", "data error",
    "insufficient memory", "buffer error", "incompatible version",
};

std::size_t RoundUpTo256(std::size_t n) {
  return (n + 255) & ~std::size_t{255};
}

[[noreturn]] void Raise(const std::string& message, bool compressing) {
  if (compressing) throw ECompressionError(message);
  throw EDecompressionError(message);
}

void CheckInputLength(std::span<const uint8_t> input, bool compressing) {
  if (input.size() > kMaxBlockSize) {
    Raise(Format("ZLib: input of %zu bytes exceeds the largest body", input.size()), compressing);
  }
}

// Enlarges the output and points the stream at the fresh room, at the same offset as before
// (the block may have moved).
void GrowOutput(ByteBlock& output, z_stream& stream, std::size_t step) {
  const auto offset = static_cast<std::size_t>(stream.next_out - output.Data());
  if (output.Capacity() > kMaxBlockSize || step > kMaxBlockSize - output.Capacity()) {
    throw std::bad_alloc();
  }
  output.Grow(step);
  stream.next_out = output.Data() + offset;
  stream.avail_out = static_cast<uInt>(step);
}

// The calling thread's compression stream, set up on first use and reset for every body.
class ThreadDeflateStream {
 public:
  ThreadDeflateStream() = default;
  ThreadDeflateStream(const ThreadDeflateStream&) = delete;
  ThreadDeflateStream& operator=(const ThreadDeflateStream&) = delete;
  ~ThreadDeflateStream() { Discard(); }

  z_stream& Begin() {
    if (!initialised_) {
      stream_ = z_stream{};  // empty allocation hooks: zlib's own allocator
      CheckZlibResult(deflateInit(&stream_, Z_DEFAULT_COMPRESSION), "deflateInit_", true);
      initialised_ = true;
    } else {
      CheckZlibResult(deflateReset(&stream_), "deflateReset", true);
    }
    return stream_;
  }

  // After a failure the stream's state is unknown; the next body starts with a new one.
  void Discard() {
    if (initialised_) deflateEnd(&stream_);
    initialised_ = false;
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

thread_local ThreadDeflateStream thread_deflate;

// A decompression stream that is ended however the body's decompression ends.
class InflateStream {
 public:
  InflateStream() {
    CheckZlibResult(inflateInit(&stream_), "inflateInit_", false);
    open_ = true;
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream() {
    // Reached with the stream open only while another exception is on its way out; that one
    // is the failure worth reporting.
    if (open_) inflateEnd(&stream_);
  }

  z_stream& Get() { return stream_; }

  void End() {
    open_ = false;
    CheckZlibResult(inflateEnd(&stream_), "inflateEnd", false);
  }

 private:
  z_stream stream_{};
  bool open_ = false;
};

}  // namespace

int CheckZlibResult(int result, const char* operation, bool compressing) {
  if (result >= 0) return result;
  if (result == Z_ERRNO) {
    const int code = platform::LastError();
    Raise(Format("Zlib: WinApi error %d: '%s' in %s", code, platform::SystemErrorText(code).c_str(),
                 operation),
          compressing);
  }
  if (result >= Z_VERSION_ERROR) {
    Raise(Format("ZLib error %d: '%s' in %s", result, kZlibMessages[2 - result], operation),
          compressing);
  }
  Raise(Format("ZLib error %d in %s", result, operation), compressing);
}

ByteBlock CompressBuffer(std::span<const uint8_t> input) {
  CheckInputLength(input, true);
  const std::size_t n = input.size();
  return detail::CompressBufferWithRoom(input, RoundUpTo256(n + n / 512 + 12));
}

namespace detail {

ByteBlock CompressBufferWithRoom(std::span<const uint8_t> input, std::size_t initial_room) {
  CheckInputLength(input, true);
  ByteBlock output(initial_room);
  z_stream& stream = thread_deflate.Begin();
  try {
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.Data();
    stream.avail_out = static_cast<uInt>(initial_room);
    while (CheckZlibResult(deflate(&stream, Z_FINISH), "deflate", true) != Z_STREAM_END) {
      GrowOutput(output, stream, kCompressGrowthStep);
    }
    output.SetSize(stream.total_out);
  } catch (...) {
    thread_deflate.Discard();
    throw;
  }
  return output;
}

}  // namespace detail

ByteBlock DecompressBuffer(std::span<const uint8_t> input, int32_t output_estimate) {
  CheckInputLength(input, false);
  const std::size_t step = RoundUpTo256(input.size());
  ByteBlock output(output_estimate >= 1 ? static_cast<std::size_t>(output_estimate) : step);
  InflateStream inflater;
  z_stream& stream = inflater.Get();
  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.Data();
  stream.avail_out = static_cast<uInt>(output.Capacity());
  // Truncated input ends here too: once the input is used up without the end of the stream,
  // the next step makes no progress and zlib reports a buffer error.
  while (CheckZlibResult(inflate(&stream, Z_NO_FLUSH), "inflate", false) != Z_STREAM_END) {
    GrowOutput(output, stream, step);
  }
  output.SetSize(stream.total_out);
  inflater.End();
  return output;
}

}  // namespace grx
