// The protocol handler of a server without a key profile: every secure-channel request is
// refused with a text that says why, and the connection is ended where the client's side of a
// secure connection could not go on. (With a profile: secure_e2e_test.cpp.)
#include <gtest/gtest.h>

#include "api/byte_reader.h"
#include "api/out_stream.h"
#include "market/market_loader.h"
#include "platform/win1251.h"
#include "protocol/dispatcher.h"

namespace qx {
namespace {

// Disconnect does nothing; the test reads each reply's action to see whether the connection is
// ended.
class NullLink final : public ConnectionLink {
 public:
  void Disconnect() override {}
};

std::vector<uint8_t> Body(const grx::TOutStream& out) { return {out.Body().begin(), out.Body().end()}; }

TEST(SecureRequestsWithoutProfile, AreRefusedWithTheReason) {
  Market market(LoadMarket(EmbeddedDemoMarket()));
  SessionRegistry registry(market.SessionCount());
  ServerKeys keys;
  ServerLog log(nullptr);
  // Default options, no key profile in ServerKeys, and an executor that runs jobs at once, so the
  // reply exists when Handle returns.
  Dispatcher dispatcher(market, registry, keys, {}, log, [](std::function<void()> job) { job(); });
  auto link = std::make_shared<NullLink>();

  grx::TOutStream version;
  version.WriteInt(0x00060040);
  grx::TOutStream named;
  named.WriteInt(0x00060040);
  named.WriteStr("CN=user");
  // 124 filler bytes used as the body of request type 14.
  const std::vector<uint8_t> step1(44 + 80, 1);

  struct Case {
    const char* what;
    ListenerKind kind;
    bool logged_on;
    Request request;
    uint32_t code;
    std::string text;
    bool ends_connection;
  };
  // Codes 255 and 253 are compared as exact numbers.
  const Case cases[] = {
      {"secure connection", ListenerKind::kAccessPoint, false, Request{14, false, false, step1}, 255,
       "он запущен без профиля ключей"_w1251.data(), true},
      {"secure connection on a plain listener", ListenerKind::kPlain, false, Request{14, false, false, step1}, 255,
       "только с точкой доступа"_w1251.data(), true},
      {"encrypted logon", ListenerKind::kPlain, false, Request{1, false, true, {1, 2, 3}, 3}, 253,
       "без профиля ключей"_w1251.data(), false},
      {"signed logon", ListenerKind::kAccessPoint, false, Request{1, true, false, {1, 2, 3}, 3}, 253,
       "без профиля ключей"_w1251.data(), false},
      {"logon naming a certificate in clear", ListenerKind::kPlain, false, Request{1, false, false, Body(named)}, 253,
       "должен быть зашифрован для сертификата сервера"_w1251.data(), false},
      {"signed transaction", ListenerKind::kPlain, true, Request{13, false, false, {0, 0, 0, 0}}, 255,
       "без профиля ключей"_w1251.data(), false},
  };
  // Each case gets a new connection context but shares the dispatcher, registry and link.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionContext connection;
    connection.kind = c.kind;
    connection.link = link;
    connection.peer = "test";
    const auto send = [&](Request r) {
      Reply out;
      dispatcher.Handle(connection, std::move(r), [&](Reply reply) { out = std::move(reply); });
      // Copying the session mirrors a connection, so in the logged-on case the following request
      // runs with a session.
      if (out.session) connection.session = out.session;
      return out;
    };
    if (c.logged_on) {
      // The signed transaction case first logs on with the plain version body, which must succeed.
      ASSERT_EQ(send(Request{1, false, false, Body(version)}).code, 0u);
    }
    const Reply reply = send(c.request);
    EXPECT_EQ(reply.code, c.code);
    grx::ByteReader in(reply.body);
    const std::string text = in.ReadStr();
    // The expected text is a substring. On failure it is printed converted to UTF-8.
    EXPECT_NE(text.find(c.text), std::string::npos) << grx::text::Cp1251ToUtf8(text);
    // Only the two secure-connection cases end the connection; the refused logons and the signed
    // transaction leave it open.
    EXPECT_EQ(reply.action == ReplyAction::kSendThenClose, c.ends_connection);
    // Without a key profile no reply carries a sealed part.
    EXPECT_FALSE(reply.sealed.has_value());
  }
}

}  // namespace
}  // namespace qx
