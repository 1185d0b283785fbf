// SerialLink: the link protocol that carries a byte stream over a serial line, the same for
// both ends (the client's TCommStream and the demo server's serial listener).
//
// Data travels in numbered frames (transport/link_frame.h) of at most 2048 bytes. Each data
// frame is acknowledged by the receiver with the next sequence it expects, and the sender
// repeats it, at once when an acknowledgement carries another sequence and after 200 ms
// without any, until it is acknowledged or the caller's time-out passes (stop-and-wait). A
// receiver acknowledges every data frame it sees: a damaged or repeated frame gets the
// unchanged sequence and is not delivered. The client starts the link with a connect
// request (Connect), the server answers it (Accept); either end ends it with a disconnect
// request. A disconnect or a new connect request from the peer ends the current wait at
// once; a repeat of the request that started the link (its answer was lost or late) is
// answered again the same way instead, so that both answers agree.
//
// The link owns its buffers (nothing is allocated per frame) and works on a SerialLine that
// it does not own. A line that fails (an error, not a time-out) ends the current operation
// at once; LineError() then tells the errno.
//
// Thread-safety: one thread at a time; the shared random source of first sequences is
// locked internally.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/serial_line.h"
#include "transport/link_frame.h"
#include "transport/link_frame_decoder.h"

namespace grx {

struct LinkTimings {
  int connect_attempts = 10;
  uint32_t handshake_wait_ms = 100;  // a connect or disconnect request, and the wait for its answer
  uint32_t ack_wait_ms = 200;        // wait for the acknowledgement of a data frame before repeating it
};

struct LinkOptions {
  LinkTimings timings;
  // A fixed first send sequence instead of a random one (tests that check wire bytes).
  std::optional<uint8_t> initial_send_sequence;
};

class SerialLink {
 public:
  SerialLink(platform::SerialLine& line, const LinkOptions& options);
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  bool Connected() const { return connected_; }

  // Client end: clears both directions of the line, then sends connect requests (up to
  // connect_attempts) until one is accepted. Call only while not connected.
  bool Connect();

  // Server end: waits up to timeout_ms for a connect request (or takes the one that ended
  // the previous link) and accepts it. Call only while not connected.
  bool Accept(uint32_t timeout_ms);

  // When connected: the disconnect request and a short wait for its acknowledgement. The
  // link is not connected afterwards in any case.
  void Disconnect();

  // Sends 1..2048 bytes as one data frame, repeating it until acknowledged; false when
  // timeout_ms passed first, the line failed or the peer ended the link.
  bool SendData(std::span<const uint8_t> chunk, uint32_t timeout_ms);

  // Waits up to timeout_ms for the next data frame; true when one was accepted, its
  // payload being UnreadPayload() then.
  bool ReceiveData(uint32_t timeout_ms);

  std::span<const uint8_t> UnreadPayload() const;
  void ConsumePayload(std::size_t count);

  // The errno of the line failure that ended the last operation, 0 when none did.
  int LineError() const { return line_error_; }

 private:
  enum class Received { kFrame, kNothing, kLineFailed };

  void BeginOperation();
  bool SendFrame(FrameType type, std::span<const uint8_t> payload, uint32_t timeout_ms);
  bool SendFrameWithSequence(FrameType type, uint8_t sequence, std::span<const uint8_t> payload, uint32_t timeout_ms);
  bool IsRepeatOfAcceptedConnect(const LinkFrameHeader& header) const;
  bool WriteAll(std::span<const uint8_t> bytes);
  bool WaitFrame(FrameType wanted, uint32_t timeout_ms);
  Received ReceiveFrame();
  void AcceptPayload(std::span<const uint8_t> frame, const LinkFrameHeader& header);
  uint8_t FirstSendSequence() const;

  platform::SerialLine& line_;
  LinkOptions options_;

  bool connected_ = false;
  uint8_t expected_receive_ = 0;
  uint8_t send_sequence_ = 0;
  uint8_t awaited_sequence_ = 0;              // sequence of the frame WaitFrame last accepted
  std::optional<uint8_t> pending_connect_;  // a connect request that ended the previous link
  // The server end's answer to the request that started the current link, for its repeats.
  std::optional<uint8_t> accepted_connect_sequence_;
  uint8_t accepted_send_sequence_ = 0;
  bool line_failed_ = false;
  int line_error_ = 0;

  std::size_t input_size_ = 0;
  std::size_t input_position_ = 0;
  std::size_t payload_size_ = 0;
  std::size_t payload_position_ = 0;

  LinkFrameDecoder decoder_;
  std::array<uint8_t, kLinkMaxWireFrame> input_{};
  std::array<uint8_t, kLinkMaxWireFrame> send_buffer_{};
  // Acknowledgements are sent while a data frame waits in send_buffer_ to be repeated.
  std::array<uint8_t, kLinkMaxControlFrame> control_buffer_{};
  std::array<uint8_t, kLinkMaxPayload> payload_{};
};

}  // namespace grx
