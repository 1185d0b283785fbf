/*
 * Reads binary blocks through a position cursor. Each read calls Require first and advances
 * position_ only after it has succeeded, so a failed read leaves the position where the bad data
 * starts. Failures go through Fail, which builds an EBlockFormat message with the data's name, the
 * offset and the block's size.
 */
#include "model/block_reader.h"

#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

TBlockReader::TBlockReader(std::string_view block, std::string_view what)
    : block_(block), what_(what) {}

void TBlockReader::Require(std::size_t n) const {
  if (n > Remaining())
    Fail(grx::Format("нужно %zu байт, в блоке осталось %zu"_w1251.data(), n, Remaining()));
}

void TBlockReader::Fail(const std::string& detail) const {
  throw EBlockFormat(grx::Format("%s: данные не соответствуют формату (смещение %zu из %zu): %s"_w1251.data(),
                                 what_.c_str(), position_, block_.size(), detail.c_str()));
}

int32_t TBlockReader::ReadInt32() {
  Require(4);
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(block_[position_ + i])) << (8 * i);
  position_ += 4;
  return static_cast<int32_t>(value);
}

uint8_t TBlockReader::ReadByte() {
  Require(1);
  return static_cast<uint8_t>(block_[position_++]);
}

std::string_view TBlockReader::ReadBytes(std::size_t n) {
  Require(n);
  const std::string_view bytes = block_.substr(position_, n);
  position_ += n;
  return bytes;
}

void TBlockReader::Skip(std::size_t n) {
  Require(n);
  position_ += n;
}

}  // namespace qx
