/*
 * Reads little-endian 32-bit integers and length-prefixed strings from the caller's bytes. It
 * checks what is left before each read and moves the offset only after the read succeeds.
 */
#include "api/snapshot_reader.h"

#include "api/out_stream.h"
#include "platform/format.h"

namespace grx {

int32_t SnapshotReader::ReadInt() {
  if (Left() < 4)
    throw ESnapshotError(
        Format("Cannot read INTEGER value from input arguments: only %d bytes left", static_cast<int>(Left())));
  const auto value = static_cast<int32_t>(GetLe32(bytes_.data() + offset_));
  offset_ += 4;
  return value;
}

std::string SnapshotReader::ReadString() {
  const int32_t n = ReadInt();
  // Lengths from 0 to 1023 pass, so a count of 1024 fails even when that many bytes remain.
  if (n < 0 || n >= 1024 || static_cast<std::size_t>(n) > Left())
    throw ESnapshotError(Format("Cannot read STRING value of length %d from input arguments: only %d bytes left", n,
                                static_cast<int>(Left())));
  std::string out(reinterpret_cast<const char*>(bytes_.data() + offset_), static_cast<std::size_t>(n));
  offset_ += static_cast<std::size_t>(n);
  return out;
}

}  // namespace grx
