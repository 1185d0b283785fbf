/*
 * Maps the Unix socket onto BlockingChannel: a failed receive reads as 0, the end, and sends
 * repeat over the unsent rest.
 */
#include "net/pipe_channel.h"

#include <utility>

namespace qx {

PipeChannel::PipeChannel(grx::platform::UnixStreamSocket socket, std::string peer)
    : socket_(std::move(socket)), peer_(std::move(peer)) {}

std::size_t PipeChannel::ReadSome(std::span<uint8_t> buffer) {
  const grx::platform::PipeTransfer got = socket_.Receive(buffer);
  return got.status.Ok() ? got.count : 0;  // 0 bytes with Ok: the client has gone
}

bool PipeChannel::WriteAll(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const grx::platform::PipeTransfer put = socket_.Send(bytes);
    // A zero-count send counts as failure, so the loop cannot spin.
    if (!put.status.Ok() || put.count == 0) return false;
    bytes = bytes.subspan(put.count);
  }
  return true;
}

}  // namespace qx
