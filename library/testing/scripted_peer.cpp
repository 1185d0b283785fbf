/*
 * Runs a loopback TCP listener whose accept thread starts one thread per connection. Each
 * connection thread reads 12-byte big-endian headers and their bodies, records the frame, then
 * takes the next step from a single script shared by all connections. Tests queue steps through
 * the chaining Reply methods and read the records with WaitForRequests, all under lock_, and
 * changed_ is signalled on each new connection and each new frame. The destructor stops the accept
 * loop by connecting to itself and then joins every thread.
 */
#include "testing/scripted_peer.h"

#include <stdexcept>

namespace grx::testing {

namespace {

// Big-endian: 0x01020304 becomes 01 02 03 04, and GetBe reverses it.
void PutBe(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

uint32_t GetBe(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 | static_cast<uint32_t>(in[2]) << 8 |
         static_cast<uint32_t>(in[3]);
}

// Loops because a send may take only part of the bytes; it returns false on any send that returns
// 0 or less.
bool SendAll(platform::SocketHandle& s, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = platform::Send(s, bytes.data() + done, static_cast<int32_t>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Bytes RecordedFrame::Raw() const {
  Bytes out(12);
  PutBe(out.data(), type_word);
  PutBe(out.data() + 4, length_word);
  PutBe(out.data() + 8, uncompressed);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

ScriptedPeer::ScriptedPeer() {
  if (platform::CreateTcpSocket(listener_) != 0) throw std::runtime_error("socket");
  // Port 0 lets the system pick a free port; LocalEndpoint then reads back the one it chose.
  if (platform::Bind(listener_, platform::Ipv4Endpoint{0x7F000001, 0}) != 0) throw std::runtime_error("bind");
  if (platform::Listen(listener_, 8) != 0) throw std::runtime_error("listen");
  platform::Ipv4Endpoint local;
  platform::LocalEndpoint(listener_, local);
  port_ = local.port;
  // Started last, so Serve finds listener_ and port_ already set.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  // Wake a pending accept by connecting to ourselves; a blocked read ends when the client's
  // side is gone, which the test has ensured by then.
  platform::SocketHandle waker;
  // The waker's connection is accepted, and Serve then sees stopping_ and returns before it starts
  // a thread for it.
  if (platform::CreateTcpSocket(waker) == 0) platform::Connect(waker, platform::Ipv4Endpoint{0x7F000001, port_});
  changed_.notify_all();
  thread_.join();
  // Joined after thread_ because only Serve adds to connection_threads_; each of these threads
  // ends once its client has closed.
  for (std::thread& t : connection_threads_) t.join();
}

ScriptedPeer& ScriptedPeer::Reply(uint32_t code, Bytes body, int64_t uncompressed, uint32_t length_flags) {
  Bytes frame(12);
  PutBe(frame.data(), code);
  // Flags are ORed into the length word: a 5-byte body with flags 0x80000000 gives 0x80000005.
  // This is the same top bit that ServeConnection masks off in incoming frames.
  PutBe(frame.data() + 4, static_cast<uint32_t>(body.size()) | length_flags);
  PutBe(frame.data() + 8, uncompressed < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(uncompressed));
  frame.insert(frame.end(), body.begin(), body.end());
  std::lock_guard<std::mutex> guard(lock_);
  script_.push_back(Step{Step::kFrame, std::move(frame)});
  return *this;
}

ScriptedPeer& ScriptedPeer::ReplyText(uint32_t code, const std::string& text) { return Reply(code, ResultBlock(text)); }

ScriptedPeer& ScriptedPeer::ReplyRaw(Bytes raw) {
  std::lock_guard<std::mutex> guard(lock_);
  script_.push_back(Step{Step::kRaw, std::move(raw)});
  return *this;
}

ScriptedPeer& ScriptedPeer::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  script_.push_back(Step{Step::kClose, {}});
  return *this;
}

ScriptedPeer& ScriptedPeer::Stall() {
  std::lock_guard<std::mutex> guard(lock_);
  script_.push_back(Step{Step::kStall, {}});
  return *this;
}

std::vector<RecordedFrame> ScriptedPeer::WaitForRequests(std::size_t n) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return frames_.size() >= n; });
  return frames_;
}

std::vector<RecordedFrame> ScriptedPeer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_;
}

int ScriptedPeer::Connections() {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}

bool ScriptedPeer::ReadExactly(platform::SocketHandle& connection, uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const int got = platform::Receive(connection, out + done, static_cast<int32_t>(n - done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void ScriptedPeer::Serve() {
  for (;;) {
    platform::SocketHandle connection;
    if (platform::Accept(listener_, connection) != 0) return;
    int number;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // A connection accepted after the destructor set stopping_ is the waker's, and it is dropped
      // unserved.
      if (stopping_) return;
      number = ++connections_;
    }
    changed_.notify_all();
    // The handle moves into the thread; mutable lets ServeConnection take it by non-const
    // reference.
    connection_threads_.emplace_back([this, number, c = std::move(connection)]() mutable { ServeConnection(c, number); });
  }
}

bool ScriptedPeer::ServeConnection(platform::SocketHandle& connection, int number) {
  for (;;) {
    uint8_t header[12];
    if (!ReadExactly(connection, header, 12)) return false;
    RecordedFrame frame;
    frame.type_word = GetBe(header);
    frame.length_word = GetBe(header + 4);
    frame.uncompressed = GetBe(header + 8);
    frame.connection = number;
    // Only the low 31 bits give the body length, so a length word of 0x80000005 reads 5 bytes.
    frame.body.resize(frame.length_word & 0x7FFFFFFF);
    if (!frame.body.empty() && !ReadExactly(connection, frame.body.data(), frame.body.size())) return false;
    Step step{Step::kStall, {}};
    bool scripted = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Recorded before the step is taken, so a request reaches WaitForRequests even when no reply
      // follows.
      frames_.push_back(std::move(frame));
      if (!script_.empty()) {
        step = std::move(script_.front());
        script_.pop_front();
        scripted = true;
      }
    }
    changed_.notify_all();
    // An empty script acts like a Stall step: the request stays unanswered and the loop reads on.
    if (!scripted || step.kind == Step::kStall) {
      // Keep reading: the client either closes (read fails) or sends the next request.
      continue;
    }
    if (step.kind == Step::kClose) return true;
    if (!SendAll(connection, step.bytes)) return false;
  }
}

Bytes LeInt(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
               static_cast<uint8_t>(v >> 24)};
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A little-endian length followed by the text: "ab" gives 02 00 00 00 61 62.
Bytes ResultBlock(const std::string& text) { return Concat({LeInt(static_cast<int32_t>(text.size())), BytesOf(text)}); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace grx::testing
