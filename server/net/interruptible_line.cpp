/*
 * While interrupted, both transfers move nothing and fail with ECANCELED; otherwise they pass
 * straight to the wrapped line.
 */
#include "net/interruptible_line.h"

#include <cerrno>

namespace qx {

grx::platform::LineTransfer InterruptibleLine::Read(std::span<uint8_t> buffer) {
  if (interrupted_) return {0, ECANCELED};
  return line_->Read(buffer);
}

grx::platform::LineTransfer InterruptibleLine::Write(std::span<const uint8_t> bytes) {
  if (interrupted_) return {0, ECANCELED};
  return line_->Write(bytes);
}

}  // namespace qx
