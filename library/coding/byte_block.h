// ByteBlock: an owned block of memory with an allocated size (capacity) and a count of the
// bytes in use, the form in which whole-buffer operations hand out their results.
//
// The capacity is kept visible because callers and tests rely on how blocks grow. Growing
// keeps the contents and may move the block (large blocks usually grow in place). A block is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace grx {

class ByteBlock {
 public:
  ByteBlock() = default;
  // A block of capacity bytes with none in use. Throws std::bad_alloc.
  explicit ByteBlock(std::size_t capacity);

  uint8_t* Data() { return data_.get(); }
  const uint8_t* Data() const { return data_.get(); }
  std::size_t Capacity() const { return capacity_; }
  std::size_t Size() const { return size_; }
  std::span<const uint8_t> Bytes() const { return {data_.get(), size_}; }

  // Enlarges the capacity by extra bytes, keeping the contents. Throws std::bad_alloc and
  // then leaves the block as it was.
  void Grow(std::size_t extra);

  // The count of bytes in use; at most the capacity.
  void SetSize(std::size_t size);

 private:
  struct FreeMemory {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  std::unique_ptr<uint8_t, FreeMemory> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace grx
