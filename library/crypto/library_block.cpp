/*
 * Loads the crypto library and takes one block from the library's allocator, which is freed there
 * when the object is destroyed. Callers fill fixed-layout records with PutText and PutField32 and
 * point at places in the block with the 32-bit values from Address.
 */
#include "crypto/library_block.h"

#include <cstring>

#include "crypto/validata_error.h"
#include "crypto/vcert1.h"

namespace grx {

LibraryBlock::LibraryBlock(std::size_t size) : size_(size) {
  // A failure either to load the library or to allocate is reported under the VCERT_AllocMem name.
  CheckCryptoResult(vcert1::LoadCryptoLibrary(), "VCERT_AllocMem");
  void* block = nullptr;
  CheckCryptoResult(vcert1::Procs().AllocMem(0, static_cast<uint32_t>(size), &block), "VCERT_AllocMem");
  data_ = static_cast<uint8_t*>(block);
}

LibraryBlock::~LibraryBlock() {
  // Frees only when the allocation succeeded, so an object whose constructor threw frees nothing.
  if (data_ != nullptr) vcert1::Procs().FreeMem(0, data_);
}

uint32_t LibraryBlock::Address(std::size_t offset) const {
  // The pointer is cut to its low 32 bits, the width the records hold.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_ + offset));
}

uint32_t LibraryBlock::PutText(std::size_t offset, std::string_view text) {
  std::memcpy(data_ + offset, text.data(), text.size());
  // The terminator takes one byte past the text, so offset + text size + 1 must fit in the block.
  data_[offset + text.size()] = 0;
  return Address(offset);
}

void PutField32(uint8_t* record, std::size_t offset, uint32_t value) {
  // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
  record[offset] = static_cast<uint8_t>(value);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
  record[offset + 2] = static_cast<uint8_t>(value >> 16);
  record[offset + 3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace grx
