// TBlockReader: the one cursor through which the client reads binary data that comes from the
// server (the interface description, table blocks). Every read is checked against the end of
// the block, so a count or length that claims more bytes than the block holds raises
// EBlockFormat instead of reading past it.
//
// A reader is a view: the block must outlive it. Not thread-safe; one reader per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace qx {

// Outside data that does not fit the block it came in, or that breaks its own layout.
class EBlockFormat : public grx::Exception {
 public:
  explicit EBlockFormat(const std::string& message) : grx::Exception(message) {}
};

class TBlockReader {
 public:
  // `what` names the data in error messages (Windows-1251, e.g. "Описание интерфейса").
  TBlockReader(std::string_view block, std::string_view what);

  // Little-endian signed 32-bit integer.
  int32_t ReadInt32();
  uint8_t ReadByte();
  // The next n bytes, as a view into the block.
  std::string_view ReadBytes(std::size_t n);
  void Skip(std::size_t n);

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return block_.size() - position_; }
  std::string_view What() const { return what_; }

  // Raises EBlockFormat with the given detail, the data's name and the current position.
  [[noreturn]] void Fail(const std::string& detail) const;

 private:
  void Require(std::size_t n) const;

  std::string_view block_;
  std::string what_;
  std::size_t position_ = 0;
};

}  // namespace qx
