// The serial stream and its link protocol over in-memory lines: wire bytes, acknowledgement
// and repeat rules, handshakes and failures, against a scripted peer or a second stream.
#include "transport/comm_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>

#include "platform/win1251.h"
#include "testing/memory_serial_line.h"
#include "testing/temp_dir.h"
#include "transport/tests/link_test_peer.h"

namespace grx {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::EncodeFrame;
using testing::MemorySerialLinePair;
using testing::ScriptedPeer;
using testing::SeenFrame;

// The sequence the scripted peer starts from on every fixture link. The stream acknowledges by
// naming the sequence it expects next, so its ack for a 0x20 data frame carries 0x21.
constexpr uint8_t kPeerFirstSequence = 0x20;

// Short handshake and ack waits keep tests that run out a wait quick, such as the ten unanswered
// connect requests. The first send sequence is set by the caller, so each test knows which
// sequence the stream's first frame carries.
LinkOptions QuickOptions(uint8_t first_sequence) {
  LinkOptions options;
  options.initial_send_sequence = first_sequence;
  options.timings.handshake_wait_ms = 5;
  options.timings.ack_wait_ms = 20;
  return options;
}

// Frames written by one side, in order.
std::vector<SeenFrame> FramesFrom(const MemorySerialLinePair& pair, MemorySerialLinePair::Side side) {
  // All of one side's writes are joined before decoding because a frame may be split across writes
  // or share a write with another. DecodeFrames keeps only frames whose header checks out.
  Bytes wire;
  for (const auto& write : pair.Writes())
    if (write.from == side) wire.insert(wire.end(), write.bytes.begin(), write.bytes.end());
  return testing::DecodeFrames(wire);
}

// A stream on side A whose link the scripted peer on side B has started: the stream expects
// kPeerFirstSequence from the peer and sends from its own first sequence.
class CommStreamTest : public ::testing::Test {
 protected:
  // The peer's connect request is on the line before the stream exists, so Accept finds it at
  // once. The answer must be a connect acknowledgement that carries the stream's own first send
  // sequence.
  void AcceptPeer(uint8_t first_sequence, const LinkOptions* options = nullptr) {
    peer.Send(FrameType::kConnect, kPeerFirstSequence);
    stream = std::make_unique<TCommStream>(pair.TakeEnd(MemorySerialLinePair::kA), "COM7",
                                           options ? *options : QuickOptions(first_sequence));
    ASSERT_TRUE(stream->Accept(5000));
    const auto answer = peer.Next();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->type, static_cast<uint8_t>(FrameType::kConnectAck));
    ASSERT_EQ(answer->sequence, first_sequence);
  }

  // Reads into a buffer of count bytes and trims it to the count the stream reports. A result of
  // zero or below gives an empty string, so a failed read never matches expected text.
  std::string ReadText(int32_t count) {
    std::string text(static_cast<std::size_t>(count), '\0');
    const int32_t got = stream->Read(text.data(), count);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
  }

  // Members are initialised in declaration order, so pair must come before peer, which takes side
  // B of it in its own initialiser. Side A goes to the stream, and pair records every write for
  // later checks.
  MemorySerialLinePair pair{2};
  ScriptedPeer peer{pair.TakeEnd(MemorySerialLinePair::kB)};
  // Empty until AcceptPeer. Tests that build their own stream on side A leave it unset.
  std::unique_ptr<TCommStream> stream;
};

// With no answer, Connect sends its request once per handshake wait and gives up after ten. These
// are the same bytes that BuildsTheKnownWireBytes expects for a connect frame with sequence 0x10.
TEST_F(CommStreamTest, ConnectWithoutPeerSendsTenRequestsThenGivesUp) {
  TCommStream client(pair.TakeEnd(MemorySerialLinePair::kA), "COM1", QuickOptions(0x10));
  EXPECT_FALSE(client.Connect());
  EXPECT_FALSE(client.Connected());
  const Bytes request = {0x97, 0x01, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xEF, 0x97};
  const auto writes = pair.Writes();
  // The peer sends nothing in this test, so every recorded write is one of the client's requests,
  // each written as one whole frame.
  ASSERT_EQ(writes.size(), 10u);
  for (const auto& write : writes) EXPECT_EQ(write.bytes, request);
}

// Two acks wait on the line before the write. The first names the old sequence 0x97 and must
// trigger an immediate resend. The second names 0x98 and ends the write. With a 60-second ack
// wait, no timer-driven resend could happen within the test.
TEST_F(CommStreamTest, WritesStuffedFrameAndRepeatsItAtOnceWhenTheAckKeepsTheOldSequence) {
  // The repeat must come from the acknowledgement, not from a timer: the ack wait is long.
  LinkOptions options = QuickOptions(0x97);
  options.timings.ack_wait_ms = 60000;
  AcceptPeer(0x97, &options);
  peer.Send(FrameType::kAck, 0x97);  // "still expecting 0x97": the frame arrived damaged
  peer.Send(FrameType::kAck, 0x98);

  EXPECT_EQ(stream->Write("abc", 3), 3);

  // The same bytes as the data frame in BuildsTheKnownWireBytes. The sequence 0x97 is sent stuffed
  // as B3 B7 after the type byte.
  const Bytes frame = {0x97, 0x00, 0xB3, 0xB7, 0x00, 0x03, 0x9E, 0x3A, 0x61, 0x2B, 0x61, 0x62, 0x63, 0x97};
  std::vector<Bytes> data_writes;
  // Keeps side A writes whose byte after the opening flag is 0, the data type. This leaves out the
  // connect acknowledgement the stream wrote during AcceptPeer.
  for (const auto& write : pair.Writes())
    if (write.from == MemorySerialLinePair::kA && write.bytes.size() > 1 && write.bytes[1] == 0x00)
      data_writes.push_back(write.bytes);
  // Exactly two copies: the original and the resend caused by the stale ack. A third copy would
  // mean the 0x98 ack did not end the write.
  EXPECT_EQ(data_writes, (std::vector<Bytes>{frame, frame}));
}

// A real stream on each end. A 5000-byte write must leave as data frames of at most 2048 bytes,
// and each frame waits for its acknowledgement before the next one is sent.
TEST(CommStreamLink, WritesLargeBufferInChunksEachAcknowledgedBeforeTheNext) {
  LinkOptions options;
  options.timings.ack_wait_ms = 5000;  // no repeats on a busy machine: the order is checked

  Bytes sent(5000);
  // Because 31 is odd, each run of 256 consecutive indices gives all 256 byte values. The data
  // therefore includes the flag and escape bytes that must survive stuffing, and any lost or
  // reordered chunk changes the result.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 31 + 7);

  // The far end is a second stream: it accepts and reads.
  MemorySerialLinePair link_pair{2};
  TCommStream near_end(link_pair.TakeEnd(MemorySerialLinePair::kA), "COM1", options);
  // The server runs on its own thread because Connect blocks until the server's Accept answers,
  // and Write blocks until the server's Read acknowledges each chunk. On any failure the server
  // returns an empty buffer, so the comparison below fails instead of the thread throwing.
  auto far_end = std::async(std::launch::async, [&link_pair, &options] {
    TCommStream server(link_pair.TakeEnd(MemorySerialLinePair::kB), "pty", options);
    Bytes received(5000);
    if (!server.Accept(5000)) return Bytes{};
    if (server.Read(received.data(), 5000) != 5000) return Bytes{};
    return received;
  });
  ASSERT_TRUE(near_end.Connect());
  EXPECT_EQ(near_end.Write(sent.data(), 5000), 5000);
  EXPECT_EQ(far_end.get(), sent);

  // Each write is decoded separately and only data and ack frames are kept. This drops the connect
  // handshake and lists the transfer in the order it reached the line.
  std::vector<std::pair<MemorySerialLinePair::Side, SeenFrame>> exchange;
  for (const auto& write : link_pair.Writes())
    for (const SeenFrame& frame : testing::DecodeFrames(write.bytes))
      if (frame.type == static_cast<uint8_t>(FrameType::kData) || frame.type == static_cast<uint8_t>(FrameType::kAck))
        exchange.emplace_back(write.from, frame);
  // 5000 = 2048 + 2048 + 904, so there are three data frames and three acks. Any resend or extra
  // ack would change the count.
  ASSERT_EQ(exchange.size(), 6u);
  const std::size_t sizes[] = {2048, 2048, 904};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& [data_side, data] = exchange[2 * i];
    const auto& [ack_side, ack] = exchange[2 * i + 1];
    EXPECT_EQ(data_side, MemorySerialLinePair::kA);
    EXPECT_EQ(data.type, static_cast<uint8_t>(FrameType::kData));
    EXPECT_EQ(data.payload.size(), sizes[i]);
    EXPECT_EQ(ack_side, MemorySerialLinePair::kB);
    EXPECT_EQ(ack.type, static_cast<uint8_t>(FrameType::kAck));
    // The ack names the data frame's sequence plus one, cast to uint8_t so that a wrap from 0xFF
    // to 0x00 still matches.
    EXPECT_EQ(ack.sequence, static_cast<uint8_t>(data.sequence + 1));
  }
}

// Each case opens a fresh link whose peer starts at 0x20, sends raw wire frames, reads a fixed
// count and then gathers every ack sequence the receiver sent, in order.
TEST_F(CommStreamTest, ReceiverDeliversEachFrameOnceAndAcknowledgesWhatItSees) {
  // Flips the low bit of one wire byte. In the abc frame, index 2 is the sequence byte inside the
  // header, and abc.size() - 2 is the last payload byte, just before the closing flag.
  auto damaged = [](Bytes wire, std::size_t index) {
    wire[index] ^= 0x01;
    return wire;
  };
  const Bytes abc = EncodeFrame(FrameType::kData, 0x20, BytesOf("abc"));
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    int32_t read;
    std::string delivered;
    std::vector<uint8_t> acks;
  };
  // In acks, 0x21 means the 0x20 frame was taken and 0x20 means the receiver still expects 0x20. A
  // frame with a damaged header, or a frame of another type, gets no ack at all.
  const Case cases[] = {
      {"a repeated frame is acknowledged again but not delivered twice",
       {abc, abc, EncodeFrame(FrameType::kData, 0x21, BytesOf("def"))}, 6, "abcdef", {0x21, 0x21, 0x22}},
      {"a damaged payload is answered with the unchanged sequence", {damaged(abc, abc.size() - 2), abc}, 3, "abc",
       {0x20, 0x21}},
      {"a frame from the future is not taken", {EncodeFrame(FrameType::kData, 0x22, BytesOf("xyz")), abc}, 3, "abc",
       {0x20, 0x21}},
      {"a damaged header is not answered at all", {damaged(abc, 2), abc}, 3, "abc", {0x21}},
      {"frames of other types are dropped while reading",
       {EncodeFrame(FrameType::kAck, 0x33), EncodeFrame(FrameType::kConnectAck, 0x44), abc}, 3, "abc", {0x21}},
      {"one read spans frames", {EncodeFrame(FrameType::kData, 0x20, BytesOf("ab")),
                                 EncodeFrame(FrameType::kData, 0x21, BytesOf("cdef"))}, 6, "abcdef", {0x21, 0x22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySerialLinePair lines{2};
    ScriptedPeer far(lines.TakeEnd(MemorySerialLinePair::kB));
    far.Send(FrameType::kConnect, kPeerFirstSequence);
    TCommStream receiver(lines.TakeEnd(MemorySerialLinePair::kA), "COM2", QuickOptions(0x50));
    ASSERT_TRUE(receiver.Accept(5000));
    for (const Bytes& frame : c.frames) far.SendRaw(frame);

    std::string text(static_cast<std::size_t>(c.read), '\0');
    ASSERT_EQ(receiver.Read(text.data(), c.read), c.read);
    EXPECT_EQ(text, c.delivered);

    std::vector<uint8_t> acks;
    // Waits up to 5 s while acks are still expected, then only 50 ms for each further frame. The
    // loop ends soon after the expected count, but an extra ack still shows up in the comparison.
    while (const auto frame = far.Next(acks.size() < c.acks.size() ? 5000 : 50))
      if (frame->type == static_cast<uint8_t>(FrameType::kAck)) acks.push_back(frame->sequence);
    EXPECT_EQ(acks, c.acks);
  }
}

// A disconnect request from the peer ends the pending read with 0, drops the link without
// recording an error, and is answered with a disconnect acknowledgement.
TEST_F(CommStreamTest, PeerDisconnectEndsTheReadAndIsAcknowledged) {
  AcceptPeer(0x50);
  peer.Send(FrameType::kDisconnect, 0x20);
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_FALSE(stream->Connected());
  EXPECT_EQ(stream->TakeLastError(), 0);  // no system failure: the peer ended the link
  const auto answer = peer.Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, static_cast<uint8_t>(FrameType::kDisconnectAck));
}

// A connect request with a new sequence, 0x70, ends the live link. The stream keeps that request,
// so the next link expects data from 0x70.
TEST_F(CommStreamTest, PeerRestartEndsTheReadAndTheNextAcceptAnswersItAtOnce) {
  AcceptPeer(0x50);
  peer.Send(FrameType::kConnect, 0x70);
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_FALSE(stream->Connected());
  // The request that ended the link is not lost: no new request is needed.
  ASSERT_TRUE(stream->Accept(0));
  const auto answer = peer.Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, static_cast<uint8_t>(FrameType::kConnectAck));
  peer.Send(FrameType::kData, 0x70, BytesOf("hi"));
  EXPECT_EQ(ReadText(2), "hi");
}

TEST_F(CommStreamTest, RepeatedConnectRequestIsAnsweredAgainWithoutEndingTheLink) {
  // The client asked twice because our first answer came late; it may take either answer.
  peer.Send(FrameType::kConnect, kPeerFirstSequence);
  AcceptPeer(0x50);
  peer.Send(FrameType::kData, kPeerFirstSequence, BytesOf("go"));
  EXPECT_EQ(ReadText(2), "go");
  EXPECT_TRUE(stream->Connected());
  // The repeated request was on the line before the data, so its answer comes before the data's
  // ack, and it still carries the stream's first sequence 0x50.
  const auto again = peer.Next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->type, static_cast<uint8_t>(FrameType::kConnectAck));
  EXPECT_EQ(again->sequence, 0x50);
  EXPECT_EQ(peer.Next()->type, static_cast<uint8_t>(FrameType::kAck));
}

// No data was sent, so the disconnect request still carries the first send sequence 0x50. The
// peer's disconnect ack, queued in advance, must end the exchange without any reply from the
// stream.
TEST_F(CommStreamTest, DisconnectSendsTheRequestAndNeverAnswersItsAcknowledgement) {
  AcceptPeer(0x50);
  peer.Send(FrameType::kDisconnectAck, 0x20);
  stream->Disconnect();
  EXPECT_FALSE(stream->Connected());
  const auto frames = FramesFrom(pair, MemorySerialLinePair::kA);
  ASSERT_EQ(frames.size(), 2u);  // the connect acceptance, then the request; nothing after
  EXPECT_EQ(frames[1].type, static_cast<uint8_t>(FrameType::kDisconnect));
  EXPECT_EQ(frames[1].sequence, 0x50);
}

TEST_F(CommStreamTest, PeerRepeatingItsLastFrameIsAcknowledgedWhileOurFrameWaits) {
  // The peer's last frame was taken but our acknowledgement was lost; the peer repeats it
  // and will not read our reply until it is acknowledged.
  LinkOptions options = QuickOptions(0x50);
  options.timings.ack_wait_ms = 60000;
  AcceptPeer(0x50, &options);
  peer.Send(FrameType::kData, 0x20, BytesOf("req"));
  EXPECT_EQ(ReadText(3), "req");
  // Taking "req" at 0x20 is acknowledged with 0x21.
  EXPECT_EQ(peer.Next()->sequence, 0x21);

  // The peer repeats the 0x20 frame and then acknowledges our coming 0x50 frame with 0x51. While
  // waiting for that ack, the stream must acknowledge the repeat again without delivering "req" a
  // second time.
  peer.Send(FrameType::kData, 0x20, BytesOf("req"));
  peer.Send(FrameType::kAck, 0x51);
  EXPECT_EQ(stream->Write("reply", 5), 5);

  // The reply's data frame comes first and the re-acknowledgement second, because the stream sends
  // before it reads the repeat.
  const auto data = peer.Next();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->type, static_cast<uint8_t>(FrameType::kData));
  const auto reack = peer.Next();
  ASSERT_TRUE(reack);
  EXPECT_EQ(reack->type, static_cast<uint8_t>(FrameType::kAck));
  EXPECT_EQ(reack->sequence, 0x21);
}

// The EIO failure set on side A ends the read with 0 and drops the link. TakeLastError hands the
// code over once and clears it, so the second call gives 0.
TEST_F(CommStreamTest, LineFailureEndsTheTransferAndIsKeptForTakeLastError) {
  LinkOptions options = QuickOptions(0x50);
  AcceptPeer(0x50, &options);
  stream->SetReadTimeout(60000);  // the failure must end the read, not the time-out
  pair.SetFailure(MemorySerialLinePair::kA, EIO);
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_FALSE(stream->Connected());
  EXPECT_EQ(stream->TakeLastError(), EIO);
  EXPECT_EQ(stream->TakeLastError(), 0);
}

// A read that gets no data within 30 ms returns 0 and drops the link, and like a peer disconnect
// it records no system error.
TEST_F(CommStreamTest, TimeOutWithoutDataGivesZeroAndNoSystemError) {
  AcceptPeer(0x50);
  stream->SetReadTimeout(30);
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_FALSE(stream->Connected());
  EXPECT_EQ(stream->TakeLastError(), 0);
}

TEST_F(CommStreamTest, RefusesOperationsTheLinkStateDoesNotAllow) {
  TCommStream idle(pair.TakeEnd(MemorySerialLinePair::kA), "COM3", QuickOptions(1));
  char buffer[1];
  // Returns the text of the EComInvalidOpError raised by the call, or a marker string when none is
  // raised, so each mismatch shows in the EXPECT output.
  auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const EComInvalidOpError& error) {
      return error.what();
    }
    return "no EComInvalidOpError";
  };
  // The expected messages are Windows-1251 text built with the _w1251 literal and name the port.
  // Read and Write give the same message on an unconnected port.
  const std::string not_connected(("Порт 'COM3' не соединен"_w1251));
  EXPECT_EQ(message([&] { idle.Read(buffer, 1); }), not_connected);
  EXPECT_EQ(message([&] { idle.Write(buffer, 1); }), not_connected);
  EXPECT_EQ(message([&] { idle.Seek(0, TByteStream::SeekOrigin::kBeginning); }),
            std::string("Метод Seek не поддерживается портом 'COM3'"_w1251));

  // The peer's connect request lets idle accept. Once connected, both Connect and Accept are
  // refused with the same message.
  peer.Send(FrameType::kConnect, 9);
  ASSERT_TRUE(idle.Accept(5000));
  const std::string already(("Порт 'COM3' уже соединен"_w1251));
  EXPECT_EQ(message([&] { idle.Connect(); }), already);
  EXPECT_EQ(message([&] { idle.Accept(0); }), already);
}

// The default read timeout is 30000 ms. A value above 3600000, one hour, leaves the old value in
// place, while 3600000 itself is accepted for both reading and writing.
TEST_F(CommStreamTest, TimeoutsAboveOneHourAreIgnored) {
  TCommStream idle(pair.TakeEnd(MemorySerialLinePair::kA), "COM3", QuickOptions(1));
  EXPECT_EQ(idle.ReadTimeout(), 30000u);
  idle.SetReadTimeout(3600001);
  idle.SetWriteTimeout(3600001);
  EXPECT_EQ(idle.ReadTimeout(), 30000u);
  EXPECT_EQ(idle.WriteTimeout(), 30000u);
  idle.SetReadTimeout(3600000);
  idle.SetWriteTimeout(3600000);
  EXPECT_EQ(idle.ReadTimeout(), 3600000u);
  EXPECT_EQ(idle.WriteTimeout(), 3600000u);
}

// Opening by name must fail with ECommOpenError for a missing path, an ordinary file and LPT1, and
// the message ends with the port name in quotes.
TEST(CommStreamOpen, ReportsPortsThatCannotBeOpened) {
  grx::testing::TempDir dir;
  grx::testing::WriteFile(dir.File("plain"), "not a device");
  for (const std::string& name : {dir.File("missing"), dir.File("plain"), std::string("LPT1")}) {
    try {
      TCommStream port(name, 9600, 0);
      ADD_FAILURE() << name << " opened";
    } catch (const ECommOpenError& error) {
      EXPECT_EQ(std::string(error.what()), "Невозможно открыть порт '"_w1251.data() + name + "'");
    }
  }
}

}  // namespace
}  // namespace grx
