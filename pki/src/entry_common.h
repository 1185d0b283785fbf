// Helpers shared by the C entry points: reading input blocks and delivering outputs by the
// buffer convention of zpki1.h.
#pragma once

#include <span>

#include "failure.h"
#include "ossl.h"
#include "zpki1.h"

namespace zpki {

// The bytes of an input block. Throws Failure(VCERT_E_INVALID_ARG) for a null buffer or a
// null pointer with a size.
std::span<const uint8_t> InputOf(const VCERT_Buffer* in);

// Puts bytes into an output: a new library block when out is {0, NULL}, else the caller's
// block when they fit (VCERT_E_BUFFER_TOO_SMALL otherwise). out may alias the input.
void Deliver(std::span<const uint8_t> bytes, VCERT_Buffer* out);

// Rejects an output that can never receive anything, before any work is done.
void CheckOutput(const VCERT_Buffer* out);

template <typename T>
T& Required(T* pointer, const char* what) {
  if (pointer == nullptr) Fail(VCERT_E_INVALID_ARG, std::string("no ") + what);
  return *pointer;
}

}  // namespace zpki
