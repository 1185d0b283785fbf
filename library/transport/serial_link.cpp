#include "transport/serial_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/clock.h"

namespace grx {

namespace {

using platform::TickCount;

// First send sequences are random so that a new link is not mistaken for the previous one
// by a peer that missed its end. One generator for the process, seeded once from the clock.
uint8_t RandomSendSequence() {
  static std::mutex lock;
  static std::minstd_rand generator(
      static_cast<std::minstd_rand::result_type>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 254)(generator));
}

bool HasTimeLeft(uint32_t start, uint32_t timeout_ms) { return TickCount() - start < timeout_ms; }

}  // namespace

SerialLink::SerialLink(platform::SerialLine& line, const LinkOptions& options) : line_(line), options_(options) {}

uint8_t SerialLink::FirstSendSequence() const {
  return options_.initial_send_sequence ? *options_.initial_send_sequence : RandomSendSequence();
}

void SerialLink::BeginOperation() {
  line_failed_ = false;
  line_error_ = 0;
}

bool SerialLink::Connect() {
  BeginOperation();
  accepted_connect_sequence_.reset();
  line_.PurgeInput();
  decoder_.Reset();
  input_size_ = input_position_ = 0;
  payload_size_ = payload_position_ = 0;
  line_.PurgeOutput();
  pending_connect_.reset();
  send_sequence_ = FirstSendSequence();

  const LinkTimings& timings = options_.timings;
  for (int attempt = 0; attempt < timings.connect_attempts && !connected_ && !line_failed_; ++attempt) {
    if (SendFrame(FrameType::kConnect, {}, timings.handshake_wait_ms) &&
        WaitFrame(FrameType::kConnectAck, timings.handshake_wait_ms)) {
      expected_receive_ = awaited_sequence_;
      connected_ = true;
    }
  }
  return connected_;
}

bool SerialLink::Accept(uint32_t timeout_ms) {
  BeginOperation();
  const uint32_t start = TickCount();
  while (!pending_connect_) {
    const uint32_t elapsed = TickCount() - start;
    if (WaitFrame(FrameType::kConnect, elapsed >= timeout_ms ? 0 : timeout_ms - elapsed)) {
      pending_connect_ = awaited_sequence_;
      break;
    }
    // Stray frames of an earlier link end a wait early; keep waiting for the time given.
    if (line_failed_ || !HasTimeLeft(start, timeout_ms)) return false;
  }
  expected_receive_ = *pending_connect_;
  pending_connect_.reset();
  send_sequence_ = FirstSendSequence();
  payload_size_ = payload_position_ = 0;
  accepted_connect_sequence_ = expected_receive_;
  accepted_send_sequence_ = send_sequence_;
  if (!SendFrame(FrameType::kConnectAck, {}, options_.timings.handshake_wait_ms)) return false;
  connected_ = true;
  return true;
}

void SerialLink::Disconnect() {
  if (!connected_) return;
  BeginOperation();
  SendFrame(FrameType::kDisconnect, {}, options_.timings.handshake_wait_ms);
  if (!line_failed_) WaitFrame(FrameType::kDisconnectAck, options_.timings.handshake_wait_ms);
  connected_ = false;
}

bool SerialLink::SendData(std::span<const uint8_t> chunk, uint32_t timeout_ms) {
  BeginOperation();
  return SendFrame(FrameType::kData, chunk, timeout_ms);
}

bool SerialLink::ReceiveData(uint32_t timeout_ms) {
  BeginOperation();
  return WaitFrame(FrameType::kData, timeout_ms);
}

std::span<const uint8_t> SerialLink::UnreadPayload() const {
  return std::span<const uint8_t>(payload_.data() + payload_position_, payload_size_ - payload_position_);
}

void SerialLink::ConsumePayload(std::size_t count) {
  payload_position_ += std::min(count, payload_size_ - payload_position_);
}

bool SerialLink::SendFrame(FrameType type, std::span<const uint8_t> payload, uint32_t timeout_ms) {
  return SendFrameWithSequence(type, type == FrameType::kAck ? expected_receive_ : send_sequence_, payload, timeout_ms);
}

bool SerialLink::SendFrameWithSequence(FrameType type, uint8_t sequence, std::span<const uint8_t> payload,
                                       uint32_t timeout_ms) {
  const uint32_t start = TickCount();
  const bool data = type == FrameType::kData;
  const std::span<uint8_t> buffer = data ? std::span<uint8_t>(send_buffer_) : std::span<uint8_t>(control_buffer_);
  const std::span<const uint8_t> wire = buffer.first(EncodeLinkFrame(type, sequence, payload, buffer));
  if (data) ++send_sequence_;

  do {
    if (WriteAll(wire)) {
      if (!data) return true;
      if (WaitFrame(FrameType::kAck, options_.timings.ack_wait_ms) && awaited_sequence_ == send_sequence_) return true;
      // A peer that has ended or restarted the link will not acknowledge anything more.
      if (!connected_) return false;
    }
    if (line_failed_) return false;
  } while (HasTimeLeft(start, timeout_ms));
  return false;
}

bool SerialLink::WriteAll(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const platform::LineTransfer put = line_.Write(bytes);
    if (put.error != 0) {
      line_failed_ = true;
      line_error_ = put.error;
      return false;
    }
    if (put.count == 0) return false;  // the line took nothing within its write wait
    bytes = bytes.subspan(std::min(put.count, bytes.size()));
  }
  return true;
}

bool SerialLink::WaitFrame(FrameType wanted, uint32_t timeout_ms) {
  const uint32_t start = TickCount();
  do {
    const Received received = ReceiveFrame();
    if (received == Received::kLineFailed) return false;
    if (received == Received::kNothing) continue;

    const std::span<const uint8_t> frame = decoder_.Frame();
    const std::optional<LinkFrameHeader> header = ParseLinkFrameHeader(frame);
    if (!header) continue;

    if ((header->type & kLinkDisconnectBit) != 0) {
      connected_ = false;
      // The acknowledgement of a disconnect is never answered: answering it would set the
      // two ends acknowledging each other's acknowledgements for ever.
      if (header->type == static_cast<uint8_t>(FrameType::kDisconnectAck)) return wanted == FrameType::kDisconnectAck;
      SendFrame(FrameType::kDisconnectAck, {}, 0);
      return false;
    }
    if (header->type == static_cast<uint8_t>(FrameType::kConnect) && wanted != FrameType::kConnect) {
      if (IsRepeatOfAcceptedConnect(*header)) {
        // The client did not get our answer in time and asks again; whichever answer it
        // takes must carry the same sequence.
        SendFrameWithSequence(FrameType::kConnectAck, accepted_send_sequence_, {}, 0);
        if (line_failed_) return false;
        continue;
      }
      // The peer has started a new link; the server end answers it in its next Accept.
      connected_ = false;
      pending_connect_ = header->sequence;
      return false;
    }

    if (header->type == static_cast<uint8_t>(wanted)) {
      const bool intact = LinkPayloadIntact(frame, *header);
      if (wanted != FrameType::kData) {
        if (intact) {
          awaited_sequence_ = header->sequence;
          return true;
        }
        continue;
      }
      const bool accepted = intact && header->sequence == expected_receive_;
      if (accepted) {
        AcceptPayload(frame, *header);
        ++expected_receive_;
      }
      // Every data frame is answered; a damaged or repeated one with the unchanged sequence.
      SendFrame(FrameType::kAck, {}, 0);
      if (accepted) return true;
      if (line_failed_) return false;
      continue;
    }

    // The peer repeats the last frame it sent us because our acknowledgement was lost, and
    // it waits for that acknowledgement before it reads anything of ours; answer it again,
    // or both ends would wait for each other until their time-outs.
    if (wanted == FrameType::kAck && header->type == static_cast<uint8_t>(FrameType::kData) &&
        header->sequence == static_cast<uint8_t>(expected_receive_ - 1) && LinkPayloadIntact(frame, *header)) {
      SendFrame(FrameType::kAck, {}, 0);
      if (line_failed_) return false;
    }
    // Any other frame is dropped: its sender repeats it.
  } while (HasTimeLeft(start, timeout_ms));
  return false;
}

bool SerialLink::IsRepeatOfAcceptedConnect(const LinkFrameHeader& header) const {
  // Only before the first data frame: after it the client cannot be asking to connect.
  return connected_ && accepted_connect_sequence_ && header.sequence == *accepted_connect_sequence_ &&
         expected_receive_ == *accepted_connect_sequence_ && LinkPayloadIntact(decoder_.Frame(), header);
}

SerialLink::Received SerialLink::ReceiveFrame() {
  for (;;) {
    if (input_position_ == input_size_) {
      input_position_ = input_size_ = 0;
      const platform::LineTransfer got = line_.Read(input_);
      if (got.count == 0) {
        // Silence ends the frame in progress.
        decoder_.Reset();
        if (got.error == 0) return Received::kNothing;
        line_failed_ = true;
        line_error_ = got.error;
        return Received::kLineFailed;
      }
      input_size_ = std::min(got.count, input_.size());
    }
    switch (decoder_.Push(input_[input_position_++])) {
      case LinkFrameDecoder::Step::kFrame:
        return Received::kFrame;
      case LinkFrameDecoder::Step::kDiscarded:
        return Received::kNothing;
      case LinkFrameDecoder::Step::kNeedMore:
        break;
    }
  }
}

void SerialLink::AcceptPayload(std::span<const uint8_t> frame, const LinkFrameHeader& header) {
  const std::span<const uint8_t> payload = frame.subspan(kLinkHeaderSize, header.payload_length);
  std::copy(payload.begin(), payload.end(), payload_.begin());
  payload_size_ = payload.size();
  payload_position_ = 0;
}

}  // namespace grx
