// A block of the crypto library's memory that the binding fills and points to from a
// fixed-layout record (init and search records hold 32-bit addresses, which only the
// library's blocks can satisfy). Released with VCERT_FreeMem when the object goes.
//
// Thread-safety: none; one object per call.
#pragma once

#include <cstdint>
#include <string_view>

namespace grx {

class LibraryBlock {
 public:
  // Raises EValidataError when the library is missing or has no memory.
  explicit LibraryBlock(std::size_t size);
  ~LibraryBlock();
  LibraryBlock(const LibraryBlock&) = delete;
  LibraryBlock& operator=(const LibraryBlock&) = delete;

  uint8_t* Data() { return data_; }
  // The 32-bit address of a byte of the block.
  uint32_t Address(std::size_t offset) const;
  // Copies a zero-terminated text to offset and gives its address.
  uint32_t PutText(std::size_t offset, std::string_view text);

 private:
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Little-endian 32-bit field of a record.
void PutField32(uint8_t* record, std::size_t offset, uint32_t value);

}  // namespace grx
