#include "net/serial_channel.h"

#include <algorithm>
#include <cstring>

namespace qx {

namespace {

// A read waits for the next data frame in waits of this length; between them it only
// checks that the link is still up.
constexpr uint32_t kReceiveSliceMs = 1000;

}  // namespace

SerialChannel::SerialChannel(std::shared_ptr<SerialEndpoint> endpoint, uint32_t write_timeout_ms)
    : endpoint_(std::move(endpoint)), write_timeout_ms_(write_timeout_ms) {}

std::size_t SerialChannel::ReadSome(std::span<uint8_t> buffer) {
  grx::SerialLink& link = endpoint_->link;
  while (link.UnreadPayload().empty()) {
    if (!link.Connected()) return 0;
    // Running out of time is no failure here: the client may think for as long as it likes.
    if (!link.ReceiveData(kReceiveSliceMs) && link.LineError() != 0) return 0;
  }
  const std::span<const uint8_t> unread = link.UnreadPayload();
  const std::size_t take = std::min(unread.size(), buffer.size());
  std::memcpy(buffer.data(), unread.data(), take);
  link.ConsumePayload(take);
  return take;
}

bool SerialChannel::WriteAll(std::span<const uint8_t> bytes) {
  grx::SerialLink& link = endpoint_->link;
  while (!bytes.empty()) {
    if (!link.Connected()) return false;
    const std::size_t chunk = std::min(bytes.size(), grx::kLinkMaxPayload);
    if (!link.SendData(bytes.first(chunk), write_timeout_ms_)) return false;
    bytes = bytes.subspan(chunk);
  }
  return true;
}

void SerialChannel::End() {
  // Tell the client the link is over, also when a stopping server interrupted a transfer.
  endpoint_->line.Resume();
  endpoint_->link.Disconnect();
}

}  // namespace qx
