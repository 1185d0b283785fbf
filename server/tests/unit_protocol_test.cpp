// The protocol session handler and the frame layer: logons, resuming a session without
// executing a request twice, fault injection, refused frames, and the data-set files that
// downloads may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "api/byte_reader.h"
#include "api/out_stream.h"
#include "api/server_clock.h"
#include "app/server.h"
#include "market/market_loader.h"
#include "os/data_files.h"
#include "platform/socket.h"
#include "platform/win1251.h"
#include "security/password_hash.h"
#include "support/client_session.h"
#include "testing/temp_dir.h"

namespace qx {
namespace {

// Counts Disconnect calls so a test can see the dispatcher end an older connection.
class FakeLink final : public ConnectionLink {
 public:
  void Disconnect() override { ++disconnects; }
  int disconnects = 0;
};

// Copies the stream's body bytes into the vector form a Request carries.
std::vector<uint8_t> Body(const grx::TOutStream& out) { return {out.Body().begin(), out.Body().end()}; }

// Reads the first string of a reply body, where these tests expect the server's text.
std::string ResultText(const Reply& r) {
  grx::ByteReader in(r.body);
  return in.ReadStr();
}

// Uses the demo market, fresh ServerKeys and a log with no output. Build must run before Send, and
// tests may call Build again to swap in a dispatcher with other options.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() : market_(LoadMarket(EmbeddedDemoMarket())) {}

  void Build(DispatchOptions options = {}) {
    // The executor runs each job at once on the calling thread. Send relies on this to have the
    // reply before Handle returns.
    dispatcher_ = std::make_unique<Dispatcher>(market_, registry_, keys_, options, log_,
                                               [](std::function<void()> job) { job(); });
  }

  // The context starts without a session. kind decides whether the logon is read as a plain or an
  // access-point logon.
  ConnectionContext Connection(ListenerKind kind, const std::shared_ptr<FakeLink>& link) {
    ConnectionContext c;
    c.kind = kind;
    c.link = link;
    c.peer = "test";
    return c;
  }

  // Both Request flags are false here, so requests are neither signed nor encrypted; the secure
  // dispatch test sets those flags.
  Reply Send(ConnectionContext& c, uint32_t type, std::vector<uint8_t> body = {}) {
    Reply out;
    bool answered = false;
    dispatcher_->Handle(c, Request{type, false, false, std::move(body)}, [&](Reply r) {
      out = std::move(r);
      answered = true;
    });
    EXPECT_TRUE(answered);
    if (out.session) c.session = out.session;  // what the connection does with a logon's reply
    return out;
  }

  // The plain logon body is only the 32-bit value 0x00060040, the same value every relogon body
  // starts with.
  static std::vector<uint8_t> PlainLogon() {
    grx::TOutStream out;
    out.WriteInt(0x00060040);
    return Body(out);
  }

  // The body holds a time, a zero, the command (LOGON or RELOGON) and key=value lines. The first
  // line ends in "\r\n" and the others in "\n", and logons built this way are accepted.
  static std::vector<uint8_t> AccessLogon(const char* command, const std::string& password) {
    grx::TOutStream out;
    out.WriteTime(grx::platform::LocalNow());
    out.WriteInt(0);
    out.WriteStr(command);
    out.WriteStr("VERSION=$00060040\r\nHOST=127.0.0.1:1\nSERVER=qx\nUSERID=TRADER1\nPASSWORD=" + password);
    return Body(out);
  }

  // A limit buy at 4500 of quantity lots with broker reference ref. Equal arguments give
  // byte-equal bodies, which the resumption test needs to send the same request again.
  static std::vector<uint8_t> Order(int64_t quantity, const char* ref) {
    testing::OrderFields o;
    o.type = 'L';
    o.side = 'B';
    o.price = 4500;
    o.quantity = quantity;
    o.broker_ref = ref;
    grx::TOutStream out;
    out.WriteStr("ORDER");
    out.WriteStr(testing::OrderParams(o));
    return Body(out);
  }

  // One ORDERS row is added per executed order. The cast assumes the ORDERS table's feed is a
  // JournalTable.
  std::size_t Orders() const {
    return static_cast<const JournalTable*>(market_.FindTable("ORDERS")->feed)->RowCount();
  }

  Market market_;
  // Declared after market_ because its initializer reads market_.SessionCount(); member order sets
  // initialization order.
  SessionRegistry registry_{market_.SessionCount()};
  ServerKeys keys_;
  ServerLog log_{nullptr};
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(Dispatch, RequestAfterRelogonIsAnsweredFromTheKeptReplyNotExecutedAgain) {
  Build();
  auto first_link = std::make_shared<FakeLink>();
  ConnectionContext first = Connection(ListenerKind::kPlain, first_link);
  const Reply logon = Send(first, message_type::kLogon, PlainLogon());
  ASSERT_EQ(logon.code, 0u);
  // These 16 bytes are the session stamp a relogon sends back.
  ASSERT_EQ(logon.body.size(), 16u);

  const std::size_t before = Orders();
  const Reply executed = Send(first, message_type::kTransaction, Order(3, "once"));
  ASSERT_EQ(executed.code, 0u) << ResultText(executed);
  EXPECT_EQ(Orders(), before + 1);

  // The reply was lost; the client comes back on a new connection with its time stamp.
  auto second_link = std::make_shared<FakeLink>();
  ConnectionContext second = Connection(ListenerKind::kPlain, second_link);
  grx::TOutStream relogon;
  relogon.WriteInt(0x00060040);
  // The relogon body is the same 32-bit value followed by the 16-byte stamp from the logon reply.
  relogon.WriteBytes(logon.body.data(), logon.body.size());
  ASSERT_EQ(Send(second, message_type::kRelogon, Body(relogon)).code, 0u);
  EXPECT_EQ(first_link->disconnects, 1);  // the old connection is ended
  EXPECT_EQ(second.session, first.session);

  const Reply again = Send(second, message_type::kTransaction, Order(3, "once"));
  // A byte-equal request right after resuming gets the kept reply, and the ORDERS count does not
  // move.
  EXPECT_EQ(again.body, executed.body);
  EXPECT_EQ(Orders(), before + 1);

  // Outside a resumption an equal request is a new order.
  EXPECT_EQ(Send(second, message_type::kTransaction, Order(3, "once")).code, 0u);
  EXPECT_EQ(Orders(), before + 2);
  // And after a relogon a different request is executed.
  ConnectionContext third = Connection(ListenerKind::kPlain, std::make_shared<FakeLink>());
  // The same stamp resumes the session a second time.
  ASSERT_EQ(Send(third, message_type::kRelogon, Body(relogon)).code, 0u);
  // A request that differs (4 lots, reference "other") is executed rather than matched to the kept
  // reply.
  EXPECT_EQ(Send(third, message_type::kTransaction, Order(4, "other")).code, 0u);
  EXPECT_EQ(Orders(), before + 3);
}

TEST_F(Dispatch, UnknownStampsRefusedOptionsRefuseEveryRelogon) {
  Build();
  auto link = std::make_shared<FakeLink>();
  ConnectionContext c = Connection(ListenerKind::kPlain, link);
  grx::TOutStream relogon;
  relogon.WriteInt(0x00060040);
  // Sixteen bytes of 1, a stamp no logon produced.
  relogon.WriteBytes(std::vector<uint8_t>(16, 1).data(), 16);
  const Reply unknown = Send(c, message_type::kRelogon, Body(relogon));
  EXPECT_EQ(unknown.code, reply_code::kRejected);
  // A refused relogon leaves the context without a session, so c can still log on below.
  EXPECT_FALSE(c.session);

  DispatchOptions refuse;
  refuse.refuse_relogon = true;
  // Build replaces the dispatcher but keeps market_ and registry_.
  Build(refuse);
  const Reply logon = Send(c, message_type::kLogon, PlainLogon());
  ConnectionContext other = Connection(ListenerKind::kPlain, std::make_shared<FakeLink>());
  grx::TOutStream real;
  real.WriteInt(0x00060040);
  real.WriteBytes(logon.body.data(), 16);
  // Under refuse_relogon even a stamp from a real logon is refused.
  EXPECT_EQ(Send(other, message_type::kRelogon, Body(real)).code, reply_code::kRejected);
}

// The counts are per session and include the logon. Request 1 is sent, request 2 closes without a
// reply (drop_reply) and request 3 is sent and then closed (drop_after).
TEST_F(Dispatch, EachSessionLosesItsConnectionOnceWhereTheFaultSays) {
  DispatchOptions options;
  options.drop_reply = 2;
  options.drop_after = 3;
  Build(options);
  ConnectionContext c = Connection(ListenerKind::kPlain, std::make_shared<FakeLink>());
  EXPECT_EQ(Send(c, message_type::kLogon, PlainLogon()).action, ReplyAction::kSend);
  EXPECT_EQ(Send(c, message_type::kStructure).action, ReplyAction::kCloseWithoutReply);
  EXPECT_EQ(Send(c, message_type::kStructure).action, ReplyAction::kSendThenClose);
  // Once both faults have fired for a session, later requests pass through normally.
  EXPECT_EQ(Send(c, message_type::kStructure).action, ReplyAction::kSend);
  ConnectionContext d = Connection(ListenerKind::kPlain, std::make_shared<FakeLink>());
  Send(d, message_type::kLogon, PlainLogon());
  // A new session gets its own count, so its second request is dropped again.
  EXPECT_EQ(Send(d, message_type::kStructure).action, ReplyAction::kCloseWithoutReply);  // per session
}

TEST_F(Dispatch, AccessPointLogonChecksThePasswordAndResumesByUserAndText) {
  market_.SetPasswordHash("TRADER1", HashPassword("right one", 1000));
  Build();
  ConnectionContext c = Connection(ListenerKind::kAccessPoint, std::make_shared<FakeLink>());
  const Reply wrong = Send(c, message_type::kLogon, AccessLogon("LOGON", "wrong one"));
  EXPECT_EQ(wrong.code, reply_code::kLogonRefused);
  EXPECT_EQ(ResultText(wrong), std::string("Неверное имя пользователя или пароль"_w1251));
  EXPECT_FALSE(c.session);
  // Without a session a structure request is answered with kError.
  EXPECT_EQ(Send(c, message_type::kStructure).code, reply_code::kError);  // not logged on

  ASSERT_EQ(Send(c, message_type::kLogon, AccessLogon("LOGON", "right one")).code, 0u);
  ASSERT_TRUE(c.session);
  // The firm id comes from the demo market's data for TRADER1.
  EXPECT_EQ(c.session->Who().firm_id, "MC0001");
  // A second LOGON on a connection that already has a session is refused with kError rather than
  // opening another.
  EXPECT_EQ(Send(c, message_type::kLogon, AccessLogon("LOGON", "right one")).code, reply_code::kError);

  ConnectionContext again = Connection(ListenerKind::kAccessPoint, std::make_shared<FakeLink>());
  // RELOGON checks the password again. With the right one it attaches the existing session, and
  // the registry still holds a single session.
  EXPECT_EQ(Send(again, message_type::kRelogon, AccessLogon("RELOGON", "wrong one")).code, reply_code::kLogonRefused);
  ASSERT_EQ(Send(again, message_type::kRelogon, AccessLogon("RELOGON", "right one")).code, 0u);
  EXPECT_EQ(again.session, c.session);
  EXPECT_EQ(registry_.Count(), 1u);
}

TEST_F(Dispatch, AccessPointRefreshRefusesCookiesItDidNotMake) {
  market_.SetPasswordHash("TRADER1", HashPassword("pw", 1000));
  Build();
  ConnectionContext c = Connection(ListenerKind::kAccessPoint, std::make_shared<FakeLink>());
  ASSERT_EQ(Send(c, message_type::kLogon, AccessLogon("LOGON", "pw")).code, 0u);
  // The open-table request is a table name, an empty parameter string and a byte 1.
  grx::TOutStream open;
  open.WriteStr("SECURITIES");
  open.WriteStr("");
  open.WriteByte(1);
  const Reply opened = Send(c, message_type::kOpenTable, Body(open));
  ASSERT_EQ(opened.code, 0u);
  grx::ByteReader in(opened.body);
  // The reply starts with an int byte count and that many bytes, which are skipped. The tag byte
  // and the cookie as a short string follow.
  in.Skip(static_cast<std::size_t>(in.ReadInt()));
  const uint8_t tag = in.ReadByte();
  const std::string cookie = in.ReadShortStr();

  // Only the tag and the cookie vary between calls; the other fields of the refresh body stay the
  // same.
  const auto refresh = [&](uint8_t t, const std::string& k) {
    grx::TOutStream out;
    out.WriteInt(0);
    out.WriteInt(0x55);
    out.WriteByte(t);
    out.WriteShortStr(k);
    out.WriteInt(-1);
    return Send(c, message_type::kRefresh, Body(out));
  };
  EXPECT_EQ(refresh(tag, cookie).code, reply_code::kData);
  std::string forged = cookie;
  // The replacement is 'x' unless the character already is 'x', so the cookie always changes.
  forged[5] = forged[5] == 'x' ? 'y' : 'x';
  EXPECT_EQ(refresh(tag, forged).code, reply_code::kError);
  // A genuine cookie sent with a different tag is refused too.
  EXPECT_EQ(refresh(static_cast<uint8_t>(tag + 1), cookie).code, reply_code::kError);
}

// Raw frames against an in-process server.
class Frames : public ::testing::Test {
 protected:
  // The listener binds port 0, and the port actually bound is read back after Start. log_ is
  // declared before server_, so it exists before the server that is handed it.
  Frames() : log_(nullptr) {
    ServerOptions options;
    options.listeners = {ListenSpec{ListenerKind::kPlain, "127.0.0.1", 0}};
    server_ = std::make_unique<Server>(std::make_shared<Market>(LoadMarket(EmbeddedDemoMarket())), options, log_);
    server_->Start();
    port_ = server_->Listeners()[0].port;
  }

  grx::platform::SocketHandle Connect() {
    grx::platform::SocketHandle s;
    EXPECT_EQ(grx::platform::CreateTcpSocket(s), 0);
    EXPECT_EQ(grx::platform::Connect(s, {grx::platform::kLoopbackAddress, port_}), 0);
    return s;
  }

  static void Send(const grx::platform::SocketHandle& s, uint32_t type, uint32_t length, uint32_t uncompressed,
                   const std::vector<uint8_t>& body = {}) {
    // The header is three big-endian 32-bit words: type, body length and uncompressed length. The
    // body is appended as given, so a test can send less than the stated length.
    std::vector<uint8_t> frame(12);
    grx::PutBe32(frame.data(), type);
    grx::PutBe32(frame.data() + 4, length);
    grx::PutBe32(frame.data() + 8, uncompressed);
    frame.insert(frame.end(), body.begin(), body.end());
    ASSERT_EQ(grx::platform::Send(s, frame.data(), static_cast<int32_t>(frame.size())), static_cast<int>(frame.size()));
  }

  // The reply's code and text; the connection's end gives code -1.
  static std::pair<int64_t, std::string> Receive(const grx::platform::SocketHandle& s) {
    std::vector<uint8_t> header(12);
    std::size_t got = 0;
    while (got < 12) {
      // Receive may return fewer bytes than asked, hence the loop. A result of zero or below means
      // the connection ended or failed, reported as code -1.
      const int n = grx::platform::Receive(s, header.data() + got, static_cast<int32_t>(12 - got));
      if (n <= 0) return {-1, ""};
      got += static_cast<std::size_t>(n);
    }
    std::vector<uint8_t> body(grx::GetBe32(header.data() + 4));
    got = 0;
    while (got < body.size()) {
      const int n = grx::platform::Receive(s, body.data() + got, static_cast<int32_t>(body.size() - got));
      if (n <= 0) return {-1, ""};
      got += static_cast<std::size_t>(n);
    }
    grx::ByteReader in(body);
    // A body shorter than four bytes gives empty text without reading.
    return {grx::GetBe32(header.data()), body.size() >= 4 ? in.ReadStr() : ""};
  }

  ServerLog log_;
  std::unique_ptr<Server> server_;
  uint16_t port_ = 0;
};

TEST_F(Frames, OversizedAndInconsistentFramesAreRefusedAndTheConnectionEnds) {
  struct Case {
    const char* name;
    uint32_t length, uncompressed;
    std::vector<uint8_t> body;
  };
  // Twenty bytes of 0x41, used as a compressed body that cannot be inflated.
  const std::vector<uint8_t> junk(20, 0x41);
  const Case cases[] = {
      {"length above the limit", (64u << 20) + 1, (64u << 20) + 1, {}},
      // Refused at the header: the body is never sent, as a peer would stop there too.
      {"uncompressed length above the limit", 20, 0x7FFFFFFF, {}},
      {"uncompressed below the length", 20, 10, {}},
      {"compressed body that does not inflate", 20, 100, junk},
  };
  // Each case uses a new connection, because the server ends the connection after refusing the
  // frame.
  for (const Case& c : cases) {
    const auto s = Connect();
    Send(s, message_type::kLogon, c.length, c.uncompressed, c.body);
    const auto [code, text] = Receive(s);
    EXPECT_EQ(code, reply_code::kError) << c.name;
    EXPECT_FALSE(text.empty()) << c.name;
    EXPECT_EQ(Receive(s).first, -1) << c.name;  // then the server ends the connection
  }
  // The server goes on serving.
  const auto s = Connect();
  // An empty structure request on a fresh connection that never logged on. It is refused with a
  // text, showing the earlier refusals did not stop the server.
  Send(s, message_type::kStructure, 0, 0);
  const auto [code, text] = Receive(s);
  EXPECT_EQ(code, reply_code::kError);
  EXPECT_EQ(text, std::string("Вход в систему не выполнен"_w1251));
}

TEST(DataFiles, OnlyPlainNamesUnderTheRootAreRead) {
  grx::testing::TempDir dir;
  const std::string root = dir.File("data");
  // The mkdir results are not checked; the symlink and mkfifo calls below are.
  mkdir(root.c_str(), 0700);
  mkdir((root + "/set").c_str(), 0700);
  mkdir((root + "/set/sub").c_str(), 0700);
  grx::testing::WriteFile(root + "/set/a.txt", "contents");
  grx::testing::WriteFile(dir.File("secret.txt"), "outside");
  // link.txt inside the data set points to a file outside the root, and escape is a directory link
  // from the root up to the temporary directory.
  ASSERT_EQ(symlink(dir.File("secret.txt").c_str(), (root + "/set/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path().c_str(), (root + "/escape").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/set/fifo").c_str(), 0600), 0);

  // The limit is 1000 bytes; "contents" is 8.
  const DataFileResult ok = ReadDataSetFile(root, "set", "a.txt", 1000);
  EXPECT_EQ(ok.error, DataFileError::kNone);
  EXPECT_EQ(std::string(ok.bytes.begin(), ok.bytes.end()), "contents");
  struct Case {
    const char* dataset;
    const char* file;
    DataFileError error;
  };
  // Dot-dot parts, absolute paths, backslashes and an empty data set name are unsafe names. A link
  // is refused whether it is the file or the data set directory. Directories and FIFOs are not
  // regular files.
  const Case cases[] = {
      {"set", "..", DataFileError::kUnsafeName},       {"..", "secret.txt", DataFileError::kUnsafeName},
      {"set", "../../secret.txt", DataFileError::kUnsafeName}, {"set", "/etc/passwd", DataFileError::kUnsafeName},
      {"set", "sub\\x", DataFileError::kUnsafeName},   {"", "a.txt", DataFileError::kUnsafeName},
      {"set", "link.txt", DataFileError::kLink},       {"escape", "secret.txt", DataFileError::kLink},
      {"set", "missing", DataFileError::kNotFound},    {"nope", "a.txt", DataFileError::kNotFound},
      {"set", "sub", DataFileError::kNotRegular},      {"set", "fifo", DataFileError::kNotRegular},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDataSetFile(root, c.dataset, c.file, 1000).error, c.error) << c.dataset << "/" << c.file;
  // A 3-byte limit is below the file's 8 bytes.
  EXPECT_EQ(ReadDataSetFile(root, "set", "a.txt", 3).error, DataFileError::kTooLarge);
}

}  // namespace
}  // namespace qx
