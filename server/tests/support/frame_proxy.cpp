/*
 * Relays one client at a time to a server port over an ephemeral loopback port and records every
 * frame it forwards. An acceptor thread numbers each accepted connection from 1 and starts a relay
 * thread for it. Each relay reads one request, forwards it, then reads one reply and forwards
 * that, so it only suits exchanges where every request gets exactly one reply. The frame list, the
 * connection counter and the damage countdown are shared under lock_. The destructor sets
 * stopping_, and every wait is cut into 50 ms steps, so the threads notice it and can be joined.
 */
#include "support/frame_proxy.h"

#include <algorithm>
#include <stdexcept>

namespace qx::testing {

namespace platform = grx::platform;

namespace {

// Waits are cut into short steps so that a stopping proxy never hangs on a quiet socket.
constexpr platform::WaitTime kStep{0, 50000};

// Reads big-endian: the bytes 00 00 01 0D give 269.
uint32_t GetBe(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void PutBe(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// Binding to port 0 lets the system choose, and port_ is read back before the acceptor starts.
FrameProxy::FrameProxy(uint16_t server_port) : server_port_(server_port) {
  if (platform::CreateTcpSocket(listener_) != 0) throw std::runtime_error("proxy: socket");
  if (platform::Bind(listener_, platform::Ipv4Endpoint{platform::kLoopbackAddress, 0}) != 0)
    throw std::runtime_error("proxy: bind");
  if (platform::Listen(listener_, 8) != 0) throw std::runtime_error("proxy: listen");
  platform::Ipv4Endpoint local;
  platform::LocalEndpoint(listener_, local);
  port_ = local.port;
  acceptor_ = std::thread([this] { Accept(); });
}

// Only the acceptor thread adds to relays_. Joining it first stops the vector from growing before
// the relays are joined.
FrameProxy::~FrameProxy() {
  stopping_ = true;
  acceptor_.join();
  for (std::thread& relay : relays_) relay.join();
}

// Counts only requests with a body: 1 damages the next such request, 2 the one after.
void FrameProxy::DamageRequest(std::size_t n) {
  std::lock_guard guard(lock_);
  damage_countdown_ = n;
}

// Returns a copy made under the lock, so relays can keep appending while the test reads it.
std::vector<ProxiedFrame> FrameProxy::Frames() {
  std::lock_guard guard(lock_);
  return frames_;
}

void FrameProxy::Accept() {
  while (!stopping_) {
    // Timeouts and errors both loop back to check stopping_.
    if (platform::WaitReady(listener_, platform::Readiness::kReadable, kStep) != 1) continue;
    platform::SocketHandle client;
    if (platform::Accept(listener_, client) != 0) continue;
    int number;
    {
      std::lock_guard guard(lock_);
      // Numbering from 1 makes a reconnection show up as connection 2.
      number = ++connections_;
    }
    relays_.emplace_back([this, number, c = std::move(client)]() mutable { Relay(std::move(c), number); });
  }
}

void FrameProxy::Relay(platform::SocketHandle client, int number) {
  platform::SocketHandle server;
  if (platform::CreateTcpSocket(server) != 0 ||
      platform::Connect(server, platform::Ipv4Endpoint{platform::kLoopbackAddress, server_port_}) != 0)
    return;
  for (;;) {
    ProxiedFrame request;
    request.from_client = true;
    request.connection = number;
    if (!ReadFrame(client, request)) return;
    {
      std::lock_guard guard(lock_);
      // For a 100-byte body, byte 50 is XORed with 0x5A. The damaged form is what gets recorded
      // and sent.
      if (!request.body.empty() && damage_countdown_ > 0 && --damage_countdown_ == 0)
        request.body[request.body.size() / 2] ^= 0x5A;
      frames_.push_back(request);
    }
    if (!WriteFrame(server, request)) return;
    ProxiedFrame reply;
    reply.connection = number;
    if (!ReadFrame(server, reply)) return;
    {
      std::lock_guard guard(lock_);
      frames_.push_back(reply);
    }
    if (!WriteFrame(client, reply)) return;
  }
}

// The header holds three big-endian words: type, length and uncompressed size.
bool FrameProxy::ReadFrame(const platform::SocketHandle& from, ProxiedFrame& frame) {
  uint8_t header[12];
  if (!ReadExactly(from, header, sizeof header)) return false;
  frame.type_word = GetBe(header);
  frame.length_word = GetBe(header + 4);
  frame.uncompressed = GetBe(header + 8);
  // Access-point frames keep their flags in the type word; the length word's bit 31 is a flag
  // of plain frames. Either way the body is at most 31 bits long.
  frame.body.resize(frame.length_word & 0x7FFFFFFFu);
  return frame.body.empty() || ReadExactly(from, frame.body.data(), frame.body.size());
}

bool FrameProxy::ReadExactly(const platform::SocketHandle& from, uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (stopping_) return false;
    const int ready = platform::WaitReady(from, platform::Readiness::kReadable, kStep);
    // A timeout keeps waiting. An error, or a receive of zero or fewer bytes, ends the relay.
    if (ready == 0) continue;
    if (ready < 0) return false;
    const int got = platform::Receive(from, out + done, static_cast<int32_t>(n - done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The header is rewritten exactly as read, so the flag bits reach the other side unchanged.
// Partial sends are retried until all bytes have gone.
bool FrameProxy::WriteFrame(const platform::SocketHandle& to, const ProxiedFrame& frame) {
  std::vector<uint8_t> raw(12 + frame.body.size());
  PutBe(raw.data(), frame.type_word);
  PutBe(raw.data() + 4, frame.length_word);
  PutBe(raw.data() + 8, frame.uncompressed);
  std::copy(frame.body.begin(), frame.body.end(), raw.begin() + 12);
  std::size_t sent = 0;
  while (sent < raw.size()) {
    const int n = platform::Send(to, raw.data() + sent, static_cast<int32_t>(raw.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qx::testing
