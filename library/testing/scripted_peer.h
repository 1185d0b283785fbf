// ScriptedPeer: a loopback stand-in for the trading server, for byte-exact protocol tests.
//
// It listens on 127.0.0.1 at an ephemeral port, serves every connection on a thread of its own,
// records every request frame as it arrived (header words and body bytes, nothing decoded)
// and answers each from a script of steps: a reply frame, raw bytes, closing the connection,
// or stalling (reading the request and answering nothing until the client gives up). When
// the script runs out, requests are recorded and left unanswered.
//
// Thread-safety: the script and the records are guarded; tests call any member from their
// own thread while the peer's thread serves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace grx::testing {

using Bytes = std::vector<uint8_t>;

struct RecordedFrame {
  uint32_t type_word = 0;
  uint32_t length_word = 0;
  uint32_t uncompressed = 0;
  Bytes body;
  int connection = 0;  // 1 for the first accepted connection, 2 for the next...
  Bytes Raw() const;   // the frame as it travelled
};

class ScriptedPeer {
 public:
  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  // Script steps, consumed one per request frame, in order.
  // A reply with this code and body; uncompressed defaults to the body's length.
  ScriptedPeer& Reply(uint32_t code, Bytes body = {}, int64_t uncompressed = -1, uint32_t length_flags = 0);
  // A reply whose body is a result block holding text.
  ScriptedPeer& ReplyText(uint32_t code, const std::string& text);
  // Bytes sent as they are, in place of a frame.
  ScriptedPeer& ReplyRaw(Bytes raw);
  // Closes the connection without answering.
  ScriptedPeer& Close();
  // Answers nothing and keeps the connection open until the client closes it.
  ScriptedPeer& Stall();

  // Waits (without a time limit of its own; the test's time-out bounds it) until n frames
  // were recorded.
  std::vector<RecordedFrame> WaitForRequests(std::size_t n);
  std::vector<RecordedFrame> Requests();
  int Connections();

 private:
  struct Step {
    enum Kind { kFrame, kRaw, kClose, kStall } kind;
    Bytes bytes;
  };

  void Serve();
  bool ServeConnection(platform::SocketHandle& connection, int number);
  bool ReadExactly(platform::SocketHandle& connection, uint8_t* out, std::size_t n);

  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Step> script_;
  std::vector<RecordedFrame> frames_;
  int connections_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  std::vector<std::thread> connection_threads_;
};

// Result-block and body builders for scripts.
Bytes ResultBlock(const std::string& text);
Bytes LeInt(int32_t value);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes BytesOf(const std::string& text);

}  // namespace grx::testing
