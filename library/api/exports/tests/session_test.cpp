// Sessions against the scripted peer: logon, the session table, exact request bytes,
// compression, reconnection.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "api/exchange.h"
#include "coding/gzlib.h"
#include "platform/win1251.h"
#include "session_fixture.h"

namespace grx::testing {
namespace {

using Session = SessionFixture;

// A result block starts with a 32-bit count, here the length of the text that follows at offset 4
// (9 for "structure"); memcpy reads it from an unaligned block in host byte order.
int32_t ResultCount(void* block) {
  int32_t n;
  std::memcpy(&n, block, 4);
  return n;
}

TEST_F(Session, LogonBodyClockStepAndLogoff) {
  const int32_t h = ConnectOk();
  ASSERT_EQ(h, 0);
  const auto frames = peer_.WaitForRequests(1);
  // Each frame starts with three big-endian words: a message type, the body length and the
  // uncompressed length. The logon's 4-byte body therefore gives 1, 4, 4.
  EXPECT_EQ(frames[0].Raw(), Concat({Be({1, 4, 4}), LeInt(0x00060040)}));
  ASSERT_EQ(clock_set_.size(), 1u);  // SYNCTIME is on by default outside access points
  EXPECT_EQ(clock_set_[0], (platform::DateTime{2026, 12, 2, 15, 10, 20, 30, 400}));
  // The logoff needs a scripted answer before GRXDisconnect. Clearing handles_ keeps the fixture
  // from disconnecting the freed handle again, and the second call reports -4 for it.
  peer_.Reply(0);
  EXPECT_EQ(GRXDisconnect(h), 0);
  handles_.clear();
  const auto after = peer_.WaitForRequests(2);
  EXPECT_EQ(after[1].Raw(), Be({10, 0, 0}));
  EXPECT_EQ(GRXDisconnect(h), -4);
  const std::string log = LogText();
  EXPECT_NE(log.find("- sending unsigned LOGON trasaction"), std::string::npos);
  EXPECT_NE(log.find("- LOGON transaction sent, return result: 0"), std::string::npos);
  EXPECT_NE(log.find("- server-client time difference: "), std::string::npos);
  EXPECT_NE(log.find("Connected to QXServer"), std::string::npos);
  EXPECT_NE(log.find("FreeConnect invoked."), std::string::npos);
}

TEST_F(Session, SyncTimeOffOnlyMeasuresAndOddBodiesAreIgnored) {
  ConnectOk("SYNCTIME=N");
  EXPECT_TRUE(clock_set_.empty());
  EXPECT_NE(LogText().find("- calculating server-client time difference"), std::string::npos);

  // Fifteen bytes fail ClockStep's 16-byte check, so it returns before touching the clock.
  peer_.Reply(0, Bytes(15, 1));  // not a time stamp: connects without a clock step
  char message[256];
  const int32_t h = GRXConnect(Params().c_str(), message);
  ASSERT_GE(h, 0);
  handles_.push_back(h);
  EXPECT_TRUE(clock_set_.empty());
}

TEST_F(Session, LogonRefusalsMapToTheirCodes) {
  struct Case {
    uint32_t code;
    int32_t result;
  };
  // Reply codes 251, 252 and 253 map to -1, -2 and -13, and any other refusal, such as 77, gives
  // -8. Each time the peer's text reaches the message buffer, and no handle is created, so nothing
  // joins handles_.
  for (const Case c : {Case{251, -1}, Case{252, -2}, Case{253, -13}, Case{77, -8}}) {
    peer_.ReplyText(c.code, "refused here");
    char message[256];
    EXPECT_EQ(GRXConnect(Params().c_str(), message), c.result) << c.code;
    EXPECT_EQ(std::string(message), "refused here");
  }
  EXPECT_NE(LogText().find("refused here"), std::string::npos);
}

TEST_F(Session, HandlesReuseTheLowestFreeSlot) {
  const int32_t a = ConnectOk();
  const int32_t b = ConnectOk();
  const int32_t c = ConnectOk();
  EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 2}));
  peer_.Reply(0);  // logoff of 1
  EXPECT_EQ(GRXDisconnect(1), 0);
  // handles_ must list only live handles, since the fixture's destructor scripts a logoff answer
  // and disconnects each one.
  handles_ = {0, 2};
  // The freed slot 1 is reused before a new slot 3 is taken.
  EXPECT_EQ(ConnectOk(), 1);
  // Structure needs reply code 254; the untouched handle 2 still works after its neighbour was
  // freed.
  peer_.Reply(254, ResultBlock("structure"));
  void* result = nullptr;
  EXPECT_EQ(GRXStructure(2, &result), 0);
  EXPECT_EQ(ResultCount(result), 9);
}

TEST_F(Session, StructureAndRefreshRequestBytes) {
  const int32_t h = ConnectOk();
  peer_.Reply(254, ResultBlock("iface"));
  void* result = nullptr;
  ASSERT_EQ(GRXStructure(h, &result), 0);
  EXPECT_EQ(std::string(static_cast<char*>(result) + 4, 5), "iface");

  // AddTable only fills the pending request: nothing is sent until the refresh, whose body is the
  // two integers followed by -1.
  ASSERT_EQ(GRXAddTable(h, 5, 0x12345678), 0);
  peer_.Reply(254, Concat({LeInt(4), LeInt(0)}));
  ASSERT_EQ(GRXRefresh(h, &result), 0);
  // Frame 0 is the logon, frame 1 the structure request with an empty body, and frame 2 the
  // refresh.
  const auto frames = peer_.WaitForRequests(3);
  EXPECT_EQ(frames[1].Raw(), Be({2, 0, 0}));
  EXPECT_EQ(frames[2].Raw(), Concat({Be({6, 12, 12}), LeInt(5), LeInt(0x12345678), LeInt(-1)}));
}

TEST_F(Session, EmptyReplyBodyReadsAsAnEmptyResultBlock) {
  const int32_t h = ConnectOk();
  peer_.Reply(254, ResultBlock("first"));
  // The second, empty reply must not expose the first reply's bytes: the block reads with count 0.
  peer_.Reply(254);
  void* result = nullptr;
  ASSERT_EQ(GRXStructure(h, &result), 0);
  ASSERT_EQ(GRXStructure(h, &result), 0);
  EXPECT_EQ(ResultCount(result), 0);
}

TEST_F(Session, CompressedReplyIsInflated) {
  const int32_t h = ConnectOk();
  const Bytes block = ResultBlock(std::string(5000, 'z'));
  const ByteBlock packed = CompressBuffer(block);
  // The peer sends the packed bytes with the unpacked size in its header, and the call must hand
  // back the inflated block.
  peer_.Reply(254, Bytes(packed.Data(), packed.Data() + packed.Size()), static_cast<int64_t>(block.size()));
  void* result = nullptr;
  ASSERT_EQ(GRXStructure(h, &result), 0);
  ASSERT_EQ(ResultCount(result), 5000);
  EXPECT_EQ(std::string(static_cast<char*>(result) + 4, 5000), std::string(5000, 'z'));
}

// A transaction body is name and parameters as strings: 4 + 1 + 4 + n bytes for the name "T".
std::string ParamsForBody(std::size_t body, std::size_t random_prefix) {
  // A fixed seed makes the prefix, and so the threshold search below, the same on every run.
  std::mt19937 gen(7);
  std::string params(body - 9, 'a');
  for (std::size_t i = 0; i < random_prefix && i < params.size(); ++i)
    params[i] = static_cast<char>(1 + gen() % 255);
  return params;
}

// Builds the same body the library sends for an unsigned transaction without a client address: the
// name string, then the parameter string.
std::size_t CompressedSize(const std::string& params) {
  TOutStream body;
  body.WriteStr("T");
  body.WriteStr(params);
  return CompressBuffer(body.Body()).Size();
}

TEST_F(Session, CompressionIsKeptOnlyAboveTheThresholdAndWhenItSaves) {
  const int32_t h = ConnectOk();
  // The largest random prefix that still compresses 513 bytes to 412 or fewer, and the next
  // one, which does not.
  std::size_t r = 0;
  while (CompressedSize(ParamsForBody(513, r + 1)) <= 412) ++r;
  // r is the last prefix that still compresses to 412 bytes or fewer, so fits and misses differ by
  // one random byte across the limit.
  const std::string fits = ParamsForBody(513, r);
  const std::string misses = ParamsForBody(513, r + 1);
  ASSERT_LE(CompressedSize(fits), 412u);
  ASSERT_GE(CompressedSize(misses), 413u);

  char message[256];
  // One answer per transaction, all scripted before the calls.
  for (int i = 0; i < 3; ++i) peer_.ReplyText(0, "ok");
  // A 512-byte body of one repeated letter would compress well, yet it goes raw: the size
  // threshold alone decides here.
  EXPECT_EQ(GRXExecTrans(h, "T", ParamsForBody(512, 0).c_str(), message), 0);
  EXPECT_EQ(GRXExecTrans(h, "T", misses.c_str(), message), 0);
  EXPECT_EQ(GRXExecTrans(h, "T", fits.c_str(), message), 0);
  const auto frames = peer_.WaitForRequests(4);
  EXPECT_EQ(frames[1].length_word, 512u);  // 512 is never compressed
  EXPECT_EQ(frames[1].uncompressed, 512u);
  EXPECT_EQ(frames[2].length_word, 513u);
  EXPECT_EQ(frames[2].uncompressed, 513u);
  // Only the body that saves enough is sent compressed: its length word is the packed size, while
  // the uncompressed word stays 513.
  EXPECT_EQ(frames[3].length_word, CompressedSize(fits));
  EXPECT_EQ(frames[3].uncompressed, 513u);
  // Inflating the sent bytes must give back exactly the transaction body.
  const ByteBlock inflated = DecompressBuffer(frames[3].body, 513);
  TOutStream expected;
  expected.WriteStr("T");
  expected.WriteStr(fits);
  EXPECT_EQ(Bytes(inflated.Bytes().begin(), inflated.Bytes().end()),
            Bytes(expected.Body().begin(), expected.Body().end()));
}

TEST_F(Session, TransportFailureReconnectsOnceAndSendsTheRequestAgain) {
  const int32_t h = ConnectOk();
  peer_.Close();                                   // the structure request is lost
  peer_.Reply(0);                                  // relogon accepted on the new connection
  peer_.Reply(254, ResultBlock("again"));          // the structure request, sent again
  void* result = nullptr;
  ASSERT_EQ(GRXStructure(h, &result), 0);
  EXPECT_EQ(std::string(static_cast<char*>(result) + 4, 5), "again");
  const auto frames = peer_.WaitForRequests(4);
  // The frames are the logon, the lost structure request, the relogon on connection 2, and then
  // the structure request again. The relogon has type 9 and carries the same first word as the
  // logon body plus the 16-byte stamp from the logon reply.
  EXPECT_EQ(frames[2].Raw(), Concat({Be({9, 20, 20}), LeInt(0x00060040), ServerTimeBody()}));
  EXPECT_EQ(frames[2].connection, 2);
  EXPECT_EQ(frames[3].Raw(), Be({2, 0, 0}));
  const std::string log = LogText();
  EXPECT_NE(log.find("Reconnecting to QX Server, attempt 1/10..."), std::string::npos);
  EXPECT_NE(log.find("Reconnected OK."), std::string::npos);
}

TEST_F(Session, SecondFailureInOneCallIsTooSlowAndBreaksTheSession) {
  const int32_t h = ConnectOk();
  peer_.Close();
  peer_.Reply(0);
  peer_.Close();
  void* result = nullptr;
  // The relogon succeeds but the repeated request is lost again. One call reconnects at most once,
  // so it gives -19, and every later call on the session gives -5.
  EXPECT_EQ(GRXStructure(h, &result), -19);
  EXPECT_EQ(GRXStructure(h, &result), -5);
  EXPECT_EQ(GRXAddTable(h, 1, 1), -5);
  EXPECT_EQ(GRXDisconnect(h), 0);  // freed without a logoff
  handles_.clear();
  EXPECT_EQ(GRXDisconnect(h), -4);
  // The four requests are the logon, the structure request, the relogon and the structure request
  // again; the broken session sends no logoff.
  EXPECT_EQ(peer_.Requests().size(), 4u);
}

TEST_F(Session, NoRetriesMakesAFailureFinal) {
  const int32_t h = ConnectOk("RETRIES=0");
  peer_.Close();
  void* result = nullptr;
  // With RETRIES=0 the first lost request is final: the call gives -7, no reconnect line is
  // written, and the code appears in the call's log line.
  EXPECT_EQ(GRXStructure(h, &result), -7);
  EXPECT_EQ(LogText().find("Reconnecting"), std::string::npos);
  EXPECT_NE(LogText().find("GRXStructure: (-7) "), std::string::npos);
}

TEST_F(Session, ReconnectAttemptsAreNumbered) {
  const int32_t h = ConnectOk("RETRIES=3");
  peer_.Close();
  for (int i = 0; i < 3; ++i) peer_.Close();  // every relogon is lost
  void* result = nullptr;
  // The first Close loses the request and the next three lose each relogon; after the third
  // attempt the call gives up with -7.
  EXPECT_EQ(GRXStructure(h, &result), -7);
  const std::string log = LogText();
  for (const char* line : {"attempt 1/3...", "attempt 2/3...", "attempt 3/3..."})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("attempt 4/"), std::string::npos);
}

TEST_F(Session, RefusedRelogonStopsTheSeries) {
  const int32_t h = ConnectOk("RETRIES=3");
  peer_.Close();
  // A refused relogon answer ends the series at once: there is no second attempt and only one
  // extra connection.
  peer_.ReplyText(1, "session expired");
  void* result = nullptr;
  EXPECT_EQ(GRXStructure(h, &result), -7);
  const std::string log = LogText();
  EXPECT_NE(log.find("Reconnect error: session expired"), std::string::npos);
  EXPECT_EQ(log.find("attempt 2/3"), std::string::npos);
  EXPECT_EQ(peer_.Connections(), 2);
}

TEST_F(Session, LogonTimeOutFailsAtOnceWithoutReconnecting) {
  peer_.Stall();
  char message[256];
  // The socket waits at least 30 s (the shortest read time-out a session takes).
  EXPECT_EQ(GRXConnect(Params("RETRIES=3").c_str(), message), -15);
  EXPECT_NE(std::string(message).find("WinSock error 10060"), std::string::npos) << message;
  // A logon time-out is not retried even with RETRIES=3: there is one connection and no reconnect
  // line.
  EXPECT_EQ(peer_.Connections(), 1);
  EXPECT_EQ(LogText().find("Reconnecting"), std::string::npos);
}

}  // namespace
}  // namespace grx::testing
