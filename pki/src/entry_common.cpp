/*
 * Checks caller buffers and copies results out. InputOf and CheckOutput throw Failure before any
 * work is done. Deliver either allocates a library block for a {NULL, 0} output, or copies into
 * the caller's block and rewrites its size.
 */
#include "entry_common.h"

#include <cstring>

#include "memory.h"

namespace zpki {

std::span<const uint8_t> InputOf(const VCERT_Buffer* in) {
  if (in == nullptr) Fail(VCERT_E_INVALID_ARG, "no input block");
  // A zero-size block with null data is accepted and gives an empty span.
  if (in->size > 0 && in->data == nullptr) Fail(VCERT_E_INVALID_ARG, "input block without memory");
  return {static_cast<const uint8_t*>(in->data), in->size};
}

void CheckOutput(const VCERT_Buffer* out) {
  if (out == nullptr) Fail(VCERT_E_INVALID_ARG, "no output block");
  if (out->data == nullptr && out->size != 0) Fail(VCERT_E_INVALID_ARG, "output block without memory");
}

void Deliver(std::span<const uint8_t> bytes, VCERT_Buffer* out) {
  CheckOutput(out);
  // The size field is 32 bits wide, so a result above 0xFFFFFFFF bytes cannot be reported and
  // fails first.
  if (bytes.size() > 0xFFFFFFFFu) Fail(VCERT_E_NO_MEMORY, "output above 4 GiB");
  if (out->data == nullptr) {
    out->data = CopyToBlock(bytes, Placement::kAnywhere);
    out->size = static_cast<uint32_t>(bytes.size());
    return;
  }
  // For example, 40 result bytes for a 32-byte block fail here, and the block and its size stay as
  // they were.
  if (bytes.size() > out->size)
    Fail(VCERT_E_BUFFER_TOO_SMALL, std::to_string(bytes.size()) + " bytes for a block of " + std::to_string(out->size));
  // memmove is used because the output may overlap the input span.
  if (!bytes.empty()) std::memmove(out->data, bytes.data(), bytes.size());
  out->size = static_cast<uint32_t>(bytes.size());
}

}  // namespace zpki
