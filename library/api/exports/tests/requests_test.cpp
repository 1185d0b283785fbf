// Transactions, file download, tables with cookies and snapshots against the scripted peer.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win1251.h"
#include "session_fixture.h"

namespace grx::testing {
namespace {

using Requests = SessionFixture;

// A string as requests and result blocks carry it: a 4-byte count, then the bytes. IntAt(result,
// 0) reading 5 for "iface" shows this.
Bytes Str(const std::string& text) { return ResultBlock(text); }  // string = count + bytes

// A one-byte length, then the bytes; cookies travel this way.
Bytes Short(const std::string& text) {
  Bytes out{static_cast<uint8_t>(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// The raw request as the peer records it: three big-endian words (the type, then the body size
// twice), then the body. An empty body leaves just the three words.
Bytes Frame(uint32_t type, const Bytes& body) {
  return Concat({Be({type, static_cast<uint32_t>(body.size()), static_cast<uint32_t>(body.size())}), body});
}

// Reads a 4-byte int in host order; memcpy allows any alignment.
int32_t IntAt(const void* block, std::size_t offset) {
  int32_t n;
  std::memcpy(&n, static_cast<const char*>(block) + offset, 4);
  return n;
}

// A table block as the open reply carries it: the handle first, then server-defined bytes.
Bytes TableBlock(int32_t handle) { return Concat({LeInt(handle), BytesOf("rows")}); }

// An access-point open reply: result block, then tag and cookie.
Bytes AccessOpenReply(int32_t server_handle, uint8_t tag, const std::string& cookie) {
  // The block goes behind its length as a 4-byte int, followed by the tag byte and the cookie.
  const Bytes block = TableBlock(server_handle);
  return Concat({LeInt(static_cast<int32_t>(block.size())), block, Bytes{tag}, Short(cookie)});
}

class AccessPoint : public SessionFixture {
 protected:
  // The server-time reply must be queued before GRXConnect, which waits for it. The log file name
  // carries the server and user names, as AccessLog expects.
  int32_t ConnectAccessPoint() {
    peer_.Reply(0, ServerTimeBody());
    char message[256] = {};
    const std::string params = "HOST=" + peer_.HostPort() + "\nSERVER=qx\nUSERID=trader\nPASSWORD=s3cret";
    const int32_t h = GRXConnect(params.c_str(), message);
    EXPECT_GE(h, 0) << message;
    if (h >= 0) handles_.push_back(h);
    return h;
  }
  std::string AccessLog() const {
    return ReadFile(dir_.File("GrxLink_127_0_0_1_" + std::to_string(peer_.Port()) + "_qx_trader.log"));
  }
  // The body of the last recorded frame after its 16-byte time stamp.
  Bytes AfterTimeStamp(const RecordedFrame& frame) { return Bytes(frame.body.begin() + 16, frame.body.end()); }
};

// Frame 0 is the logon, so the three requests are frames 1 to 3. Address 0 sends the same type-3
// body as GRXExecTrans. A nonzero address switches to type 12 and puts its four bytes first as
// they lie in memory, so 0x0100007F on a little-endian host goes out as 7F 00 00 01.
TEST_F(Requests, TransactionBodiesWithAndWithoutClientAddress) {
  const int32_t h = ConnectOk();
  char message[256];
  peer_.ReplyText(0, "done 1");
  peer_.ReplyText(0, "done 2");
  peer_.ReplyText(0, "done 3");
  EXPECT_EQ(GRXExecTrans(h, "ORDER", "B 10", message), 0);
  EXPECT_EQ(std::string(message), "done 1");
  EXPECT_EQ(GRXExecTransIP(h, "ORDER", "B 10", message, 0), 0);
  EXPECT_EQ(GRXExecTransIP(h, "ORDER", "B 10", message, 0x0100007F), 0);
  const auto frames = peer_.WaitForRequests(4);
  const Bytes plain = Concat({Str("ORDER"), Str("B 10")});
  EXPECT_EQ(frames[1].Raw(), Frame(3, plain));
  EXPECT_EQ(frames[2].Raw(), Frame(3, plain));
  EXPECT_EQ(frames[3].Raw(), Frame(12, Concat({Bytes{0x7F, 0, 0, 1}, plain})));
}

// Status 254 is a rejection: -18 with the server's text. Status 3 is an error, and its
// 300-character text is cut to 255 characters so it fits the 256-byte buffer with its zero.
TEST_F(Requests, TransactionReplies) {
  const int32_t h = ConnectOk("LOGGING=2");
  char message[256];
  peer_.ReplyText(254, "rejected: no money");
  EXPECT_EQ(GRXExecTrans(h, "ORDER", "x", message), -18);
  EXPECT_EQ(std::string(message), "rejected: no money");
  peer_.ReplyText(3, std::string(300, 'e'));
  EXPECT_EQ(GRXExecTrans(h, "ORDER", "x", message), -8);
  EXPECT_EQ(std::string(message), std::string(255, 'e'));
  const std::string log = LogText();
  EXPECT_NE(log.find("GRXExecTrans(name=\"ORDER\", params=\"x\")"), std::string::npos);
  EXPECT_NE(log.find("\tGRXExecTrans returned: \"rejected: no money\""), std::string::npos);
  EXPECT_NE(log.find("GRXExecTrans - ORDER('x'): (-8) eee"), std::string::npos);
  EXPECT_EQ(log.find("(-18)"), std::string::npos);  // a rejection is no error line
}

// The result is the reply block itself, with the count at offset 0 and the bytes from offset 4. A
// rejection hands back its block too.
TEST_F(Requests, DownloadRepliesKeepTheBlock) {
  const int32_t h = ConnectOk();
  void* result = reinterpret_cast<void*>(0x1);
  peer_.Reply(0, Str("file bytes"));
  EXPECT_EQ(GRXGetExtData(h, "DATA", "a.txt", &result), 0);
  EXPECT_EQ(std::string(static_cast<char*>(result) + 4, 10), "file bytes");
  peer_.ReplyText(254, "no such file");
  EXPECT_EQ(GRXGetExtData(h, "DATA", "b.txt", &result), -18);
  EXPECT_EQ(std::string(static_cast<char*>(result) + 4, 12), "no such file");
  const auto frames = peer_.WaitForRequests(3);
  EXPECT_EQ(frames[1].Raw(), Frame(11, Concat({Str("DATA"), Str("a.txt")})));
}

// The open reply's block holds the server's handle 41 and four more bytes, and the call returns
// 41. The flag 7 goes out as the byte 1. Queued GRXAddTable entries block other requests with -11
// until GRXRefresh sends them as type 6: handle and reference pairs ended by -1.
TEST_F(Requests, PlainTablesUseTheServersHandles) {
  const int32_t h = ConnectOk("LOGGING=2");
  void* result = nullptr;
  peer_.Reply(0, Str(std::string(reinterpret_cast<const char*>(TableBlock(41).data()), 8)));
  EXPECT_EQ(GRXOpenTable(h, "SECURITIES", "ALL", 7, &result), 41);
  EXPECT_EQ(IntAt(result, 4), 41);
  EXPECT_EQ(GRXAddTable(h, 5, 0x12345678), 0);
  EXPECT_EQ(GRXAddTable(h, 7, 0), 0);
  EXPECT_EQ(GRXStructure(h, &result), -11);  // pending entries: nothing is sent
  EXPECT_EQ(GRXOpenTable(h, "X", "", 0, &result), -11);
  EXPECT_EQ(GRXCloseTable(h, 41), -11);
  peer_.Reply(254, Str(std::string(4, '\0')));
  EXPECT_EQ(GRXRefresh(h, &result), 0);
  // With nothing queued, GRXRefresh sends nothing, gives -12 and clears the result. Frames 1 to 4
  // are therefore the open, the refresh and the two closes.
  EXPECT_EQ(GRXRefresh(h, &result), -12);
  EXPECT_EQ(result, nullptr);
  peer_.Reply(0);
  EXPECT_EQ(GRXCloseTable(h, 41), 0);
  peer_.Reply(3);
  EXPECT_EQ(GRXCloseTable(h, 99), -14);
  const auto frames = peer_.WaitForRequests(5);
  EXPECT_EQ(frames[1].Raw(), Frame(4, Concat({Str("SECURITIES"), Str("ALL"), Bytes{1}})));
  EXPECT_EQ(frames[2].Raw(), Frame(6, Concat({LeInt(5), LeInt(0x12345678), LeInt(7), LeInt(0), LeInt(-1)})));
  EXPECT_EQ(frames[3].Raw(), Frame(5, LeInt(41)));
  const std::string log = LogText();
  EXPECT_NE(log.find("\tGRXRefresh(5, 0x12345678, 7, 0x00000000)"), std::string::npos);
  EXPECT_NE(log.find("GRXAddTable(handle=5, ref=0x12345678)"), std::string::npos);
  EXPECT_NE(log.find("\tGRXOpenTable returned table handle: 41"), std::string::npos);
}

// Status 5 on an open gives -8, yet the result still points at the block with the server's text.
// The log's error line quotes the table and its parameters.
TEST_F(Requests, OpenRefusedPointsAtTheServersText) {
  const int32_t h = ConnectOk();
  void* result = nullptr;
  peer_.ReplyText(5, "no such table");
  EXPECT_EQ(GRXOpenTable(h, "NOPE", "p", 0, &result), -8);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(result) + 4, 13), "no such table");
  EXPECT_NE(LogText().find("GRXOpenTable - NOPE('p'): (-8) no such table"), std::string::npos);
}

// A block whose count exceeds the bytes that came, or a table block with no room for its 4-byte
// handle, gives -16 and leaves the result null. The session stays usable afterwards.
TEST_F(Requests, MalformedRepliesAreRefusedWithoutReadingPastThem) {
  const int32_t h = ConnectOk();
  void* result = nullptr;
  peer_.Reply(254, Concat({LeInt(100), BytesOf("short")}));  // claims 100, brings 5
  EXPECT_EQ(GRXStructure(h, &result), -16);
  EXPECT_EQ(result, nullptr);
  peer_.Reply(0, Str("ab"));  // a table block too short for its handle
  EXPECT_EQ(GRXOpenTable(h, "T", "", 0, &result), -16);
  peer_.Reply(254, Str("fine"));  // the session goes on
  EXPECT_EQ(GRXStructure(h, &result), 0);
  EXPECT_NE(LogText().find("Malformed reply"), std::string::npos);
}

// After the time stamp come a zero int, "LOGON", and the caller's parameters behind a version line
// ended by CR LF. The log shows the same text with commas as separators and the password masked.
TEST_F(AccessPoint, LogonTextAndMaskedPassword) {
  ConnectAccessPoint();
  const auto frames = peer_.WaitForRequests(1);
  const std::string logon_text = "VERSION=$00060040\r\nHOST=" + peer_.HostPort() +
                                 "\nSERVER=qx\nUSERID=trader\nPASSWORD=s3cret";
  EXPECT_EQ(frames[0].type_word, 1u);
  EXPECT_EQ(AfterTimeStamp(frames[0]), Concat({LeInt(0), Str("LOGON"), Str(logon_text)}));
  const std::string log = AccessLog();
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_NE(log.find("- ready to send LOGON(\"VERSION=$00060040,HOST="), std::string::npos);
  EXPECT_NE(log.find(",PASSWORD=********\")"), std::string::npos);
}

// Both calls send type 3 here. The four bytes after the time stamp are the address, or a zero int
// when no address is given.
TEST_F(AccessPoint, TransactionsCarryTimeStampAndAddress) {
  const int32_t h = ConnectAccessPoint();
  char message[256];
  peer_.ReplyText(0, "a");
  peer_.ReplyText(0, "b");
  EXPECT_EQ(GRXExecTrans(h, "ORDER", "x", message), 0);
  EXPECT_EQ(GRXExecTransIP(h, "ORDER", "x", message, 0x0100007F), 0);
  const auto frames = peer_.WaitForRequests(3);
  EXPECT_EQ(frames[1].type_word, 3u);
  EXPECT_EQ(AfterTimeStamp(frames[1]), Concat({LeInt(0), Str("ORDER"), Str("x")}));
  EXPECT_EQ(frames[2].type_word, 3u);
  EXPECT_EQ(AfterTimeStamp(frames[2]), Concat({Bytes{0x7F, 0, 0, 1}, Str("ORDER"), Str("x")}));
}

// Each open reply's tag and cookie go into a list, and the list index replaces the server's handle
// both as the return value and in the block at offset 4. Closing frees a slot without any request.
// Freed or out-of-range indexes give -14, and the next open takes the lowest free slot.
TEST_F(AccessPoint, CookiesGiveHandlesAndTravelWithRefreshes) {
  const int32_t h = ConnectAccessPoint();
  void* result = nullptr;
  peer_.Reply(0, AccessOpenReply(900, 7, "cookieA"));
  peer_.Reply(0, AccessOpenReply(901, 8, "cookieB"));
  EXPECT_EQ(GRXOpenTable(h, "A", "", 1, &result), 0);
  EXPECT_EQ(IntAt(result, 4), 0);  // the cookie index replaces the server's handle
  EXPECT_EQ(GRXOpenTable(h, "B", "", 1, &result), 1);
  EXPECT_EQ(GRXCloseTable(h, 0), 0);  // local only
  EXPECT_EQ(GRXCloseTable(h, 0), -14);
  EXPECT_EQ(GRXAddTable(h, 0, 1), -14);
  EXPECT_EQ(GRXAddTable(h, 5, 1), -14);
  peer_.Reply(0, AccessOpenReply(902, 9, "cookieC"));
  EXPECT_EQ(GRXOpenTable(h, "C", "", 1, &result), 0);  // reuses the free slot

  // A refresh entry carries index, reference, tag byte and cookie, and a pair added twice is sent
  // twice. Frames 1 to 3 are the opens and frames 4 to 6 the refreshes.
  EXPECT_EQ(GRXAddTable(h, 0, 0x11), 0);
  EXPECT_EQ(GRXAddTable(h, 0, 0x11), 0);  // twice: two entries
  // Reply: one table; cookie updates for index 1 and for an index outside the list.
  const Bytes tables = Concat({LeInt(1), TableBlock(0)});
  // The reply carries the table section's length, then that section (table count 1 and one block),
  // then the update count and the index-cookie pairs. Index 1 takes "newB"; index 17 lies outside
  // the list and changes nothing.
  peer_.Reply(254, Concat({LeInt(static_cast<int32_t>(tables.size())), tables, LeInt(2), LeInt(1), Short("newB"),
                           LeInt(17), Short("ignored")}));
  EXPECT_EQ(GRXRefresh(h, &result), 0);
  EXPECT_EQ(GRXAddTable(h, 1, 0x22), 0);
  // A reply with no tables is not searched for updates (the trailing bytes would be garbage).
  peer_.Reply(254, Concat({LeInt(4), LeInt(0), Bytes{0xFF, 0xFF}}));
  EXPECT_EQ(GRXRefresh(h, &result), 0);
  EXPECT_EQ(GRXAddTable(h, 1, 0x33), 0);
  peer_.Reply(254, Concat({LeInt(4), LeInt(0)}));
  EXPECT_EQ(GRXRefresh(h, &result), 0);

  const auto frames = peer_.WaitForRequests(7);
  const Bytes entry_c = Concat({LeInt(0), LeInt(0x11), Bytes{9}, Short("cookieC")});
  EXPECT_EQ(frames[4].Raw(), Frame(6, Concat({entry_c, entry_c, LeInt(-1)})));
  EXPECT_EQ(frames[5].Raw(), Frame(6, Concat({LeInt(1), LeInt(0x22), Bytes{8}, Short("newB"), LeInt(-1)})));
  // The replies without tables changed nothing, so frame 6 still carries "newB".
  EXPECT_EQ(frames[6].Raw(), Frame(6, Concat({LeInt(1), LeInt(0x33), Bytes{8}, Short("newB"), LeInt(-1)})));
  EXPECT_EQ(frames[1].type_word, 4u);
  EXPECT_EQ(frames[1].body, Concat({Str("A"), Str(""), Bytes{1}}));
}

// Snapshots here never reach the server, and an empty list gives just the count 0. Each slot is
// stored as a 4-byte tag, then the name, then the cookie. A freed slot keeps its tag and cookie
// but has an empty name, and restoring such a snapshot leaves that slot free.
TEST_F(AccessPoint, SnapshotsRoundTripLocally) {
  const int32_t h = ConnectAccessPoint();
  void* data = nullptr;
  int32_t length = -1;
  char message[256];
  ASSERT_EQ(GRXGetSnapshot(h, &data, &length), 0);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length), LeInt(0));

  void* result = nullptr;
  peer_.Reply(0, AccessOpenReply(1, 3, "ca"));
  peer_.Reply(0, AccessOpenReply(2, 4, "cb"));
  ASSERT_EQ(GRXOpenTable(h, "A", "", 0, &result), 0);
  ASSERT_EQ(GRXOpenTable(h, "B", "", 0, &result), 1);
  ASSERT_EQ(GRXCloseTable(h, 0), 0);
  ASSERT_EQ(GRXGetSnapshot(h, &data, &length), 0);
  const Bytes snapshot(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  EXPECT_EQ(snapshot, Concat({LeInt(2), LeInt(3), Str(""), Str("ca"), LeInt(4), Str("B"), Str("cb")}));

  ASSERT_EQ(GRXSetSnapshot(h, LeInt(0).data(), 4, message), 0);
  EXPECT_EQ(GRXAddTable(h, 1, 0), -14);  // emptied
  ASSERT_EQ(GRXSetSnapshot(h, snapshot.data(), static_cast<int32_t>(snapshot.size()), message), 0);
  EXPECT_EQ(GRXAddTable(h, 0, 0), -14);  // slot 0 is free again
  EXPECT_EQ(GRXAddTable(h, 1, 0), 0);    // and B is back at 1
  EXPECT_EQ(peer_.Requests().size(), 3u);  // nothing of this was sent
}

// Records enter the list as they are read. The second record's name claims 2000 bytes and fails
// with -16, but only after record A is in place, so slot 0 works and slot 1 does not.
TEST_F(AccessPoint, MalformedSnapshotsKeepWhatWasRead) {
  const int32_t h = ConnectAccessPoint();
  char message[256];
  const Bytes three{1, 2, 3};
  EXPECT_EQ(GRXSetSnapshot(h, three.data(), 3, message), -16);
  EXPECT_EQ(std::string(message), "Cannot read INTEGER value from input arguments: only 3 bytes left");

  const Bytes second_bad = Concat({LeInt(2), LeInt(5), Str("A"), Str("ca"), LeInt(6), LeInt(2000), BytesOf("xx")});
  EXPECT_EQ(GRXSetSnapshot(h, second_bad.data(), static_cast<int32_t>(second_bad.size()), message), -16);
  EXPECT_EQ(std::string(message), "Cannot read STRING value of length 2000 from input arguments: only 2 bytes left");
  EXPECT_EQ(GRXAddTable(h, 0, 0), 0);  // the first record stayed
  EXPECT_EQ(GRXAddTable(h, 1, 0), -14);
}

// Without cookies the server holds the snapshot. A type-7 request with an empty body gets a
// status-254 block, which is handed out without its count. GRXSetSnapshot sends those bytes as a
// type-8 body with no count in front.
TEST_F(Requests, PlainSnapshotsCarryTheServersBytes) {
  const int32_t h = ConnectOk();
  void* data = nullptr;
  int32_t length = 0;
  char message[256];
  peer_.Reply(254, Str("SEQNUMS"));
  ASSERT_EQ(GRXGetSnapshot(h, &data, &length), 0);
  ASSERT_EQ(length, 7);
  EXPECT_EQ(std::string(static_cast<char*>(data), 7), "SEQNUMS");
  const std::string saved(static_cast<char*>(data), 7);
  peer_.ReplyText(0, "restored");
  EXPECT_EQ(GRXSetSnapshot(h, saved.data(), 7, message), 0);
  EXPECT_EQ(std::string(message), "restored");
  peer_.ReplyText(9, "bad snapshot");
  EXPECT_EQ(GRXSetSnapshot(h, saved.data(), 7, message), -8);
  const auto frames = peer_.WaitForRequests(4);
  EXPECT_EQ(frames[1].Raw(), Be({7, 0, 0}));
  EXPECT_EQ(frames[2].Raw(), Frame(8, BytesOf("SEQNUMS")));
}

// After GRXFreeBuffer the block is released, which only AddressSanitizer can observe. EXPECT_DEATH
// reads it in a child process and expects the sanitizer's report.
TEST_F(Requests, FreeBufferInvalidatesResultBlocks) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "needs AddressSanitizer to see the freed block";
#endif
  const int32_t h = ConnectOk();
  void* result = nullptr;
  peer_.Reply(254, Str("iface"));
  ASSERT_EQ(GRXStructure(h, &result), 0);
  EXPECT_EQ(IntAt(result, 0), 5);
  ASSERT_EQ(GRXFreeBuffer(h), 0);
  // The block is gone: reading it now is a use after free, which the sanitizer reports.
  EXPECT_DEATH(
      {
        volatile char c = *static_cast<volatile char*>(result);
        (void)c;
      },
      "heap-use-after-free");
}

}  // namespace
}  // namespace grx::testing
