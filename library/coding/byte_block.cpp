#include "coding/byte_block.h"

#include <new>
#include <stdexcept>

namespace grx {

namespace {

// Memory comes from malloc/realloc rather than new[] so that growing a large block can
// extend it in place instead of copying it each time.
uint8_t* Reallocate(uint8_t* old, std::size_t capacity) {
  void* p = std::realloc(old, capacity == 0 ? 1 : capacity);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

}  // namespace

ByteBlock::ByteBlock(std::size_t capacity)
    : data_(Reallocate(nullptr, capacity)), capacity_(capacity) {}

void ByteBlock::Grow(std::size_t extra) {
  if (extra > SIZE_MAX - capacity_) throw std::bad_alloc();
  uint8_t* grown = Reallocate(data_.get(), capacity_ + extra);
  (void)data_.release();  // realloc has taken over (and possibly freed) the old block
  data_.reset(grown);
  capacity_ += extra;
}

void ByteBlock::SetSize(std::size_t size) {
  if (size > capacity_) throw std::out_of_range("ByteBlock::SetSize beyond capacity");
  size_ = size;
}

}  // namespace grx
