// Blocks that the library hands to its callers, released with VCERT_FreeMem.
//
// Every live block is registered, so a foreign, stale or doubly released pointer is refused
// instead of corrupting memory. Low blocks lie below 2 GiB so that a fixed-layout record can
// hold their addresses in 32 bits: they come from slabs mapped there (small sizes) or from a
// mapping of their own (large ones). Other blocks come from the ordinary heap. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zpki {

enum class Placement { kAnywhere, kLow };

// A zeroed block of size bytes (0 is allowed). Throws Failure(VCERT_E_NO_MEMORY).
void* AllocateBlock(std::size_t size, Placement placement);

// Releases a block of AllocateBlock. False when the pointer is not a live block.
bool ReleaseBlock(void* block);

// Resizes a live block in its placement, keeping the common bytes. nullptr when block is not a
// live block. Throws Failure(VCERT_E_NO_MEMORY).
void* ResizeBlock(void* block, std::size_t size);

// The live block that holds [address, address + size), as a view of those bytes, or an empty
// view with a null data pointer when no live block holds them all.
std::span<uint8_t> LiveRange(const void* address, std::size_t size);

// The zero-terminated text at a live low block's address, or nullptr when the address is not
// inside a live block or the text runs past its end.
const char* LiveText(uint32_t address);

// The 32-bit address of a low block.
uint32_t LowAddress(const void* block);
void* FromLowAddress(uint32_t address);

// A copy of bytes in a new block.
void* CopyToBlock(std::span<const uint8_t> bytes, Placement placement);

}  // namespace zpki
