/*
 * Hands out zeroed blocks and records each live one in a map keyed by its start address, so later
 * calls can refuse pointers the map does not hold. Heap blocks come from calloc. Low blocks of up
 * to 4096 bytes are slots carved from 256 KiB low slabs and kept in per-class free lists, and
 * bigger low blocks get a page-rounded mapping of their own. LiveRange and LiveText use the map to
 * confirm that a range, or a text and its terminator, lies inside one live block. One mutex guards
 * the map and the free lists.
 */
#include "memory.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "failure.h"
#include "os_files.h"
#include "zpki1.h"

namespace zpki {

namespace {

// Size classes of the low slabs; larger low blocks get a mapping of their own.
constexpr std::array<std::size_t, 8> kClasses = {32, 64, 128, 256, 512, 1024, 2048, 4096};
constexpr std::size_t kSlabSize = 256 * 1024;
constexpr std::size_t kPageSize = 4096;
// Markers stored in BlockInfo::size_class in place of a class index; they tell Release how to give
// the block back.
constexpr int kHeapBlock = -1;
constexpr int kOwnMapping = -2;

struct BlockInfo {
  std::size_t size;      // bytes asked for
  int size_class;        // index into kClasses, kHeapBlock or kOwnMapping
  std::size_t capacity;  // bytes reserved
};

class Registry {
 public:
  void* Allocate(std::size_t size, Placement placement) {
    std::lock_guard lock(mutex_);
    void* block = nullptr;
    // Heap blocks reserve at least one byte, so calloc is never asked for zero bytes and a null
    // result can only mean no memory.
    BlockInfo info{size, kHeapBlock, size == 0 ? 1 : size};
    if (placement == Placement::kAnywhere) {
      block = std::calloc(1, info.capacity);
    } else {
      // Example: 100 bytes falls in class 2 and takes a 128-byte slot, while 5000 bytes fits no
      // class and gets an 8192-byte mapping of two whole pages.
      info.size_class = ClassOf(size);
      if (info.size_class >= 0) {
        info.capacity = kClasses[static_cast<std::size_t>(info.size_class)];
        block = TakeSmall(static_cast<std::size_t>(info.size_class));
      } else {
        info.size_class = kOwnMapping;
        info.capacity = (size + kPageSize - 1) / kPageSize * kPageSize;
        block = os::MapLow(info.capacity);
      }
    }
    if (block == nullptr) Fail(VCERT_E_NO_MEMORY, "no memory for a block of " + std::to_string(size) + " bytes");
    // The map stays ordered by start address, so Find can locate the block around any interior
    // address.
    live_.emplace(reinterpret_cast<uintptr_t>(block), info);
    return block;
  }

  bool Release(void* block) {
    std::lock_guard lock(mutex_);
    const auto it = live_.find(reinterpret_cast<uintptr_t>(block));
    // Unknown, interior and already released pointers are not keys of the map, so nothing is freed
    // for them.
    if (it == live_.end()) return false;
    const BlockInfo info = it->second;
    live_.erase(it);
    if (info.size_class == kHeapBlock) {
      std::free(block);
    } else if (info.size_class == kOwnMapping) {
      os::UnmapLow(block, info.capacity);
    } else {
      // Wiped so that a stale address read through a copied record finds no old secrets.
      std::memset(block, 0, info.capacity);
      // The slot returns to its class list; slabs themselves are never unmapped.
      free_lists_[static_cast<std::size_t>(info.size_class)].push_back(block);
    }
    return true;
  }

  bool Find(const void* address, std::size_t size, uintptr_t* start, BlockInfo* info) {
    std::lock_guard lock(mutex_);
    const auto a = reinterpret_cast<uintptr_t>(address);
    // upper_bound gives the first block that starts above the address, so the one before it is the
    // only block that can hold it.
    auto it = live_.upper_bound(a);
    if (it == live_.begin()) return false;
    --it;
    // The address may lie anywhere from the start to one past the last requested byte, and the
    // range must end within size, not capacity. The subtractions avoid overflow. Example: a
    // 10-byte block at 1000 accepts address 1004 with size 6 but refuses size 7.
    if (a - it->first > it->second.size || size > it->second.size - (a - it->first)) return false;
    *start = it->first;
    *info = it->second;
    return true;
  }

 private:
  static int ClassOf(std::size_t size) {
    for (std::size_t i = 0; i < kClasses.size(); ++i)
      if (size <= kClasses[i]) return static_cast<int>(i);
    return -1;
  }

  void* TakeSmall(std::size_t size_class) {
    auto& list = free_lists_[size_class];
    if (list.empty()) {
      auto* slab = static_cast<uint8_t*>(os::MapLow(kSlabSize));
      if (slab == nullptr) return nullptr;
      const std::size_t step = kClasses[size_class];
      // Slots are pushed from the top of the slab down, so the lowest address is popped first; the
      // 32-byte class yields 8192 slots per slab.
      for (std::size_t offset = kSlabSize; offset >= step; offset -= step) list.push_back(slab + offset - step);
    }
    void* block = list.back();
    list.pop_back();
    return block;
  }

  std::mutex mutex_;
  std::map<uintptr_t, BlockInfo> live_;
  std::array<std::vector<void*>, kClasses.size()> free_lists_;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void* AllocateBlock(std::size_t size, Placement placement) {
  return TheRegistry().Allocate(size, placement);
}

bool ReleaseBlock(void* block) { return block != nullptr && TheRegistry().Release(block); }

void* ResizeBlock(void* block, std::size_t size) {
  uintptr_t start = 0;
  BlockInfo info{};
  // Only the exact start of a live block is accepted, not an address inside one.
  if (!TheRegistry().Find(block, 0, &start, &info) || start != reinterpret_cast<uintptr_t>(block)) return nullptr;
  const Placement placement = info.size_class == kHeapBlock ? Placement::kAnywhere : Placement::kLow;
  // The new block is allocated before the old one is released, so a throwing allocation leaves the
  // old block live and untouched; bytes past the old size stay zero.
  void* resized = AllocateBlock(size, placement);
  std::memcpy(resized, block, std::min(size, info.size));
  TheRegistry().Release(block);
  return resized;
}

std::span<uint8_t> LiveRange(const void* address, std::size_t size) {
  uintptr_t start = 0;
  BlockInfo info{};
  if (address == nullptr || !TheRegistry().Find(address, size, &start, &info)) return {};
  return {static_cast<uint8_t*>(const_cast<void*>(address)), size};
}

const char* LiveText(uint32_t address) {
  uintptr_t start = 0;
  BlockInfo info{};
  const void* text = FromLowAddress(address);
  if (text == nullptr || !TheRegistry().Find(text, 0, &start, &info)) return nullptr;
  // The terminator must fall within the requested size, counted from the text's start; an address
  // at the very end of the block leaves no room and is refused.
  const std::size_t room = info.size - (reinterpret_cast<uintptr_t>(text) - start);
  return std::memchr(text, 0, room) != nullptr ? static_cast<const char*>(text) : nullptr;
}

uint32_t LowAddress(const void* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  if (address > 0xFFFFFFFFu) Fail(VCERT_E_INTERNAL, "block above 4 GiB in a record");
  return static_cast<uint32_t>(address);
}

void* FromLowAddress(uint32_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

void* CopyToBlock(std::span<const uint8_t> bytes, Placement placement) {
  void* block = AllocateBlock(bytes.size(), placement);
  // An empty span skips memcpy because its data pointer may be null.
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

}  // namespace zpki
