#include "transport/tz_socket.h"

#include <charconv>
#include <vector>

#include "platform/format.h"
#include "transport/socket_layer.h"

namespace grx {

namespace {

constexpr int kListenBacklog = 5;

// The service as a number, 0 when the text is not a whole decimal number.
int32_t ServiceNumber(const std::string& service) {
  int32_t value = 0;
  const char* end = service.data() + service.size();
  const auto [stop, error] = std::from_chars(service.data(), end, value);
  return error == std::errc() && stop == end ? value : 0;
}

std::string WaitContext(platform::Readiness readiness, int32_t timeout) {
  return readiness == platform::Readiness::kReadable
             ? Format("select(recv). Can't read data within %d ms", timeout)
             : Format("select(send). Can't write data within %d ms", timeout);
}

// The loop shared by Read and Write: wait for readiness, move what the socket takes at once,
// repeat until everything is moved or the peer has ended the connection. Each wait gets the
// whole time-out, so a slow but steady transfer never times out, and no transfer itself
// waits: a stalled peer always ends in a timed-out wait.
template <typename Step>
int32_t TransferAll(const platform::SocketHandle& socket, platform::Readiness readiness,
                    platform::WaitTime wait, int32_t timeout, const char* transfer_context,
                    int32_t count, Step step) {
  int32_t total = 0;
  while (total < count) {
    const int ready = platform::WaitReady(socket, readiness, wait);
    if (ready == 0) platform::SetLastSocketError(platform::socket_code::kTimedOut);
    if (ready != 1) CheckSocketResult(-1, WaitContext(readiness, timeout));
    const int result = step(total, count - total);
    // Readiness can be taken back before the transfer (too little room after all); wait again.
    if (result == -1 && platform::LastSocketError() == platform::socket_code::kWouldBlock) continue;
    const int moved = CheckSocketResult(result, transfer_context);
    if (moved == 0) break;
    total += moved;
  }
  return total;
}

}  // namespace

uint16_t ResolvePort(const std::string& service, const std::string& protocol) {
  // Only the low 16 bits of the number reach the wire; a number whose low bits are all zero
  // counts as no number at all and is looked up by name.
  const auto port = static_cast<uint16_t>(ServiceNumber(service));
  if (port != 0) return port;
  uint16_t found = 0;
  CheckSocketResult(platform::ResolveServicePort(service, protocol, found),
                    Format("getservbyname('%s', '%s')", service.c_str(), protocol.c_str()));
  return found;
}

TZSocket::TZSocket(const std::string& host, const std::string& service, bool reverse_lookup) {
  SocketStartup();
  SetTimeout(kDefaultTimeout);
  address_ = {platform::kAnyAddress, ResolvePort(service, "tcp")};
  CheckSocketResult(platform::CreateTcpSocket(socket_), "socket");
  if (host.empty()) {
    Listen(service);
  } else {
    Connect(host, service, reverse_lookup);
  }
}

TZSocket::~TZSocket() = default;

void TZSocket::Listen(const std::string& service) {
  CheckSocketResult(platform::Bind(socket_, address_), Format("bind('%s')", service.c_str()));
  CheckSocketResult(platform::Listen(socket_, kListenBacklog), "listen");
}

void TZSocket::Connect(const std::string& host, const std::string& service, bool reverse_lookup) {
  const std::string context = Format("connect('%s', '%s')", host.c_str(), service.c_str());
  std::vector<uint32_t> addresses;
  if (const auto dotted = platform::ParseDottedAddress(host)) {
    std::string name;
    if (reverse_lookup && platform::ResolveAddressName(*dotted, name) == 0) {
      addresses.push_back(*dotted);
    } else {
      address_.address = *dotted;
      CheckSocketResult(platform::Connect(socket_, address_), context);
      return;
    }
  } else {
    CheckSocketResult(platform::ResolveHostAddresses(host, addresses),
                      Format("gethostbyname('%s')", host.c_str()));
  }
  const int index =
      CheckSocketResult(platform::ConnectToAny(socket_, addresses, address_.port), context);
  address_.address = addresses[static_cast<size_t>(index)];
}

int32_t TZSocket::Read(void* buffer, int32_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  return TransferAll(
      socket_, platform::Readiness::kReadable, wait_time_, timeout_, "recv", count,
      [&](int32_t done, int32_t left) { return platform::Receive(socket_, bytes + done, left); });
}

int32_t TZSocket::Write(const void* buffer, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return TransferAll(
      socket_, platform::Readiness::kWritable, wait_time_, timeout_, "send", count,
      [&](int32_t done, int32_t left) { return platform::SendNow(socket_, bytes + done, left); });
}

int64_t TZSocket::Seek(int64_t /*offset*/, SeekOrigin /*origin*/) {
  throw ESocketError("TZSocket does not support Seek method");
}

void TZSocket::Disconnect() {
  if (socket_.IsOpen()) socket_.Close();
}

void TZSocket::SetTimeout(int32_t milliseconds) {
  timeout_ = milliseconds;
  wait_time_ = {milliseconds / 1000, (milliseconds % 1000) * 1000};
}

}  // namespace grx
