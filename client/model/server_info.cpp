/*
 * Turns the server-information block into the multi-line text of the connection details. The text
 * holds numbers at fixed offsets, the zero-terminated server name with the IP after it, the
 * version bytes and the working times. When the block is longer than kServInfoMinSize, it also
 * holds the mode list and the user id. A block shorter than kServInfoMinSize gives nullopt.
 */
#include "model/server_info.h"

#include <cstring>

#include "model/base_routines.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

const std::string_view kServInfoTooShort = "GRXGetServInfo() вернула слишком короткий буфер"_w1251;

namespace {

constexpr std::size_t kNameOffset = 8;
constexpr std::size_t kNameWidth = 33;
constexpr std::size_t kLongestNameWithAddress = 28;
constexpr std::size_t kVersionOffset = 41;
constexpr std::size_t kUserIdWidth = 13;

uint32_t U32At(std::span<const uint8_t> block, std::size_t offset) {
  uint32_t value;
  // memcpy reads the value in the machine's byte order and needs no alignment of the offset.
  std::memcpy(&value, block.data() + offset, 4);
  return value;
}

// The text up to its zero byte within `width` bytes (all of them when there is none).
std::string_view ZeroTerminated(std::span<const uint8_t> block, std::size_t offset, std::size_t width) {
  const auto* start = reinterpret_cast<const char*>(block.data() + offset);
  const void* zero = std::memchr(start, 0, width);
  return {start, zero == nullptr ? width : static_cast<std::size_t>(static_cast<const char*>(zero) - start)};
}

}  // namespace

std::string ServInfoTime(uint32_t hhmmss) {
  // 93005 gives "9:30:05": the hours are unpadded, and the minutes and seconds have two digits.
  return grx::Format("%u:%.2u:%.2u", hhmmss / 10000, hhmmss % 10000 / 100, hhmmss % 100);
}

std::string ServInfoDate(uint32_t ddmmyyyy) {
  return grx::Format("%.2u.%.2u.%.4u", ddmmyyyy / 1000000, ddmmyyyy % 1000000 / 10000, ddmmyyyy % 10000);
}

std::optional<std::string> ServerInfoText(std::span<const uint8_t> block, const TRegionalSettings& settings,
                                          int64_t utc_offset_seconds) {
  if (block.size() < kServInfoMinSize) return std::nullopt;

  const std::string_view name = ZeroTerminated(block, kNameOffset, kNameWidth);
  std::string address = "N/A";
  // The IP's 4 bytes follow the name's zero byte. With a 28-character name they fill bytes 37 to
  // 40, just before the version at 41, so a longer name leaves no room and the address stays
  // "N/A", as it also does for IP 0.
  if (name.size() <= kLongestNameWithAddress) {
    const uint32_t ip = U32At(block, kNameOffset + name.size() + 1);
    if (ip != 0) address = IPv4Text(ip);
  }
  const uint8_t* version = block.data() + kVersionOffset;
  const std::string version_text = grx::Format("%d.%d.%d (beta=%d, debug=%d, test=%d)", version[0], version[1],
                                               version[2], version[3], version[4], version[5]);
  const uint32_t session_id = U32At(block, 4);
  // The session id is also read as seconds since 1970 and shown as the local start time for the
  // given UTC offset.
  const std::string started = FormatDateTimeText(UnixTimeToLocal(session_id, utc_offset_seconds), settings);
  const std::string name_text(name);

  std::string text = grx::Format(
      "Connected to Vorna: %u\r\nSession_Id: %u (started %s)\r\nVORNA_Sever_Name: %s\r\nVORNA_Server_IP: %s\r\n"
      "QXServer version: %s\r\n",
      U32At(block, 0), session_id, started.c_str(), name_text.c_str(), address.c_str(), version_text.c_str());
  text += grx::Format("Время работы: %s - %s (%s)\r\nNext_Event: %u\r\nEvent_Date: %s"_w1251.data(),
                      ServInfoTime(U32At(block, 47)).c_str(), ServInfoTime(U32At(block, 51)).c_str(),
                      ServInfoTime(U32At(block, 55)).c_str(), U32At(block, 59), ServInfoDate(U32At(block, 63)).c_str());

  if (block.size() > kServInfoMinSize) {
    const std::string_view modes = ZeroTerminated(block, kServInfoMinSize, block.size() - kServInfoMinSize);
    text += "\r\nСписок режимов: "_w1251;
    text += modes;
    const std::size_t after_modes = kServInfoMinSize + modes.size() + 1;
    // Without a zero byte, modes spans the rest of the block and after_modes is one past its end,
    // so the first test keeps the subtraction from wrapping. The UserId needs 13 bytes after the
    // list.
    if (after_modes <= block.size() && block.size() - after_modes >= kUserIdWidth) {
      text += "\r\nUserId: ";
      text += ZeroTerminated(block, after_modes, kUserIdWidth);
    }
  }
  return text;
}

}  // namespace qx
