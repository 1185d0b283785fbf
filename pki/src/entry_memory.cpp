// Entry points: memory blocks, random bytes and error texts.
#include <openssl/rand.h>

#include <cstring>

#include "entry_common.h"
#include "memory.h"

using namespace zpki;

extern "C" {

// The context handle is ignored. The block is placed with Placement::kLow.
VCERT_RESULT VCERT_AllocMem(VCERT_HANDLE, uint32_t size, void** block) {
  return Guard([&] { Required(block, "result pointer") = AllocateBlock(size, Placement::kLow); });
}

// A null block acts like VCERT_AllocMem. If ResizeBlock returns null, the call gives
// VCERT_E_BAD_POINTER and *resized is left untouched.
VCERT_RESULT VCERT_ReallocMem(VCERT_HANDLE, void* block, uint32_t size, void** resized) {
  return Guard([&] {
    void*& result = Required(resized, "result pointer");
    if (block == nullptr) {
      result = AllocateBlock(size, Placement::kLow);
      return;
    }
    void* moved = ResizeBlock(block, size);
    if (moved == nullptr) Fail(VCERT_E_BAD_POINTER);
    result = moved;
  });
}

VCERT_RESULT VCERT_FreeMem(VCERT_HANDLE, void* block) {
  return Guard([&] {
    // Freeing null does nothing. Only a block that ReleaseBlock refuses fails.
    if (block != nullptr && !ReleaseBlock(block)) Fail(VCERT_E_BAD_POINTER);
  });
}

VCERT_RESULT VCERT_GenRandom(VCERT_HANDLE, void* block, uint32_t size) {
  return Guard([&] {
    // A zero size succeeds even when block is null.
    if (size == 0) return;
    if (block == nullptr) Fail(VCERT_E_INVALID_ARG, "no block");
    // FailOpenSsl appends the reasons waiting in OpenSSL's queue and empties it.
    if (RAND_bytes(static_cast<unsigned char*>(block), static_cast<int>(size)) != 1)
      FailOpenSsl(VCERT_E_INTERNAL, "random");
  });
}

VCERT_RESULT VCERT_GetErrorText(VCERT_RESULT code, char* text, uint32_t size) {
  // Errors here are returned directly and not remembered, because no Guard runs.
  if (text == nullptr || size == 0) return VCERT_E_INVALID_ARG;
  // Reading the text must not replace the remembered detail, so no Guard here.
  try {
    const std::string message = ErrorText(code);
    // One byte is kept for the terminator. For example, a 30-byte text with size 16 copies 15
    // bytes and then a zero.
    const std::size_t n = std::min<std::size_t>(message.size(), size - 1);
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
    return VCERT_OK;
  } catch (...) {
    // On failure the caller gets an empty string, not leftover bytes.
    text[0] = '\0';
    return VCERT_E_NO_MEMORY;
  }
}

}  // extern "C"
