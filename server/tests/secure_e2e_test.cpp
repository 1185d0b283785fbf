// Sessions with a key profile against the qxserver program, seen on the wire through a relay:
// plain TCP with the server's certificate (every body encrypted for it, transactions signed
// with a detached signature) and the access point with a secure connection (set up in three
// steps, every body encrypted through it, logon and transactions signed); a reconnection that
// sets all of it up again; and what only the server can refuse: a revoked client certificate,
// damaged messages, forged signatures and requests of another client than the logged-on one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "api/exchange.h"
#include "api/out_stream.h"
#include "crypto/validata_provider.h"
#include "grxlink.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/win1251.h"
#include "support/e2e_fixture.h"
#include "support/frame_proxy.h"
#include "support/secure_pki.h"

namespace qx::testing {
namespace {

constexpr uint32_t kEncrypted = 0x80000000u;
constexpr uint32_t kSigned = 0x40000000u;
constexpr uint32_t kTypeMask = 0x3FFFFFFFu;

enum class Kind { kPlain, kAccessPoint };

// A resting bid that names itself by its broker reference.
std::string Order(const std::string& broker_ref) {
  OrderFields o;
  o.account = "MC0001-01";
  o.price = 4411;
  o.broker_ref = broker_ref;
  return OrderParams(o);
}
const char* KindName(Kind kind) { return kind == Kind::kPlain ? "plain TCP" : "access point"; }

class SecureSessions : public ServerTest {
 protected:
  SecureSessions() { SharedSecurePki(); }

  void StartSecure(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--profile", "server"});
    StartServer(extra);
  }
  uint16_t ServerPort(Kind kind) const {
    return kind == Kind::kPlain ? server_->PlainPort() : server_->AccessPointPort();
  }
  // A session of the kind with a profile, to port (the server's or a relay's).
  static std::string Params(Kind kind, uint16_t port, const std::string& profile = "user") {
    if (kind == Kind::kPlain) return PlainParams(port, "PROFILENAME=" + profile + "\nSERVERCERT=server\n");
    return AccessPointParams(port, "TRADER1", kTrader1Password, "PROFILENAME=" + profile + "\n");
  }

  // ORDERS rows with this broker reference, as a fresh session without crypto sees them.
  std::size_t OrdersWithRef(const std::string& ref) {
    ClientSession checker(Plain());
    const InterfaceInfo info = checker.Structure();
    RowStore orders(info.Table("ORDERS"));
    orders.Apply(checker.Open("ORDERS").second);
    return orders.Where("BROKERREF", ref).size();
  }

  std::string ServerLog() const { return grx::testing::ReadFile(server_->StderrPath()); }
};

bool Carries(const ProxiedFrame& frame, const std::string& text) {
  return std::search(frame.body.begin(), frame.body.end(), text.begin(), text.end()) != frame.body.end();
}

// Plain frames mark an encrypted body in the length word, access-point frames in the type word.
bool Encrypted(Kind kind, const ProxiedFrame& frame) {
  return ((kind == Kind::kPlain ? frame.length_word : frame.type_word) & kEncrypted) != 0;
}

TEST_F(SecureSessions, EveryBodyTravelsEncryptedAndTransactionsSigned) {
  StartSecure();
  for (const Kind kind : {Kind::kPlain, Kind::kAccessPoint}) {
    SCOPED_TRACE(KindName(kind));
    FrameProxy wire(ServerPort(kind));
    const std::string ref = std::string("SEALED-") + (kind == Kind::kPlain ? "P" : "A");
    {
      ClientSession s(Params(kind, wire.Port()));
      const InterfaceInfo info = s.Structure();
      const auto [orders_handle, seen] = s.Open("ORDERS");
      const auto [rc, text] = s.Exec("ORDER", Order(ref));
      ASSERT_EQ(rc, 0) << text;
      EXPECT_NE(text.find("зарегистрирована"_w1251), std::string::npos) << text;
      // The order comes back in the encrypted refresh as well.
      RowStore orders(info.Table("ORDERS"));
      for (const TableBlock& block : s.Refresh({{orders_handle, 1}})) orders.Apply(block);
      EXPECT_EQ(orders.Where("BROKERREF", ref).size(), 1u);
    }

    const std::vector<ProxiedFrame> frames = wire.Frames();
    std::size_t first = 0;
    if (kind == Kind::kAccessPoint) {
      // Steps 1 and 3 of the secure connection, each answered with 254, then the signed logon.
      ASSERT_GE(frames.size(), 5u);
      EXPECT_EQ(frames[0].type_word, 14u);
      EXPECT_EQ(frames[1].type_word, 254u);
      EXPECT_EQ(frames[2].type_word, 15u);
      EXPECT_EQ(frames[3].type_word, 254u);
      EXPECT_EQ(frames[4].type_word, 1u | kSigned | kEncrypted);
      first = 4;
    }
    int transactions = 0;
    for (std::size_t i = first; i < frames.size(); ++i) {
      const ProxiedFrame& f = frames[i];
      SCOPED_TRACE("frame " + std::to_string(i) + " type word " + std::to_string(f.type_word));
      EXPECT_FALSE(Carries(f, ref)) << "clear text on the wire";
      if (!f.body.empty()) {
        EXPECT_TRUE(Encrypted(kind, f));
      }
      const uint32_t type = f.type_word & kTypeMask;
      if (f.from_client && (type == 3 || type == 12 || type == 13)) {
        ++transactions;
        if (kind == Kind::kPlain)
          EXPECT_EQ(f.type_word, 13u);  // the four fields and a detached signature
        else
          EXPECT_EQ(f.type_word, 3u | kSigned | kEncrypted);
      }
    }
    EXPECT_EQ(transactions, 1);
  }
  const std::string log = ServerLog();
  EXPECT_NE(log.find("logged on (tcp, 127.0.0.1"), std::string::npos);
  EXPECT_NE(log.find("certificate CN=user"), std::string::npos) << log;
  EXPECT_NE(log.find("secure connection with"), std::string::npos) << log;
}

TEST_F(SecureSessions, AReconnectionSetsTheChannelUpAgainAndResumesTheSession) {
  // Each session loses its connection right after the reply to its third message.
  StartSecure({"--drop-after", "3"});
  for (const Kind kind : {Kind::kPlain, Kind::kAccessPoint}) {
    SCOPED_TRACE(KindName(kind));
    FrameProxy wire(ServerPort(kind));
    const std::string ref = std::string("RESUMED-") + (kind == Kind::kPlain ? "P" : "A");
    ClientSession s(Params(kind, wire.Port()));
    const InterfaceInfo info = s.Structure();
    const auto [orders_handle, seen] = s.Open("ORDERS");  // message 3: then the connection ends

    // The order meets the dropped connection; the library reconnects, logs on again and sends
    // it once more, and the resumed session still has its table.
    const auto [rc, text] = s.Exec("ORDER", Order(ref));
    ASSERT_EQ(rc, 0) << text;
    RowStore orders(info.Table("ORDERS"));
    for (const TableBlock& block : s.Refresh({{orders_handle, 1}})) orders.Apply(block);
    EXPECT_EQ(orders.Where("BROKERREF", ref).size(), 1u);

    std::vector<ProxiedFrame> second;
    for (const ProxiedFrame& f : wire.Frames())
      if (f.connection >= 2) second.push_back(f);
    std::vector<uint32_t> requests;
    for (const ProxiedFrame& f : second)
      if (f.from_client) requests.push_back(f.type_word);
    if (kind == Kind::kAccessPoint) {
      // A fresh secure connection, then the relogon signed and encrypted through it.
      ASSERT_GE(requests.size(), 4u);
      EXPECT_EQ(requests[0], 14u);
      EXPECT_EQ(requests[1], 15u);
      EXPECT_EQ(requests[2], 9u | kSigned | kEncrypted);
    } else {
      // The plain relogon names its session by the logon's time stamp, in clear.
      ASSERT_GE(requests.size(), 2u);
      EXPECT_EQ(requests[0], 9u);
    }
    // After the relogon every body is encrypted again, the replies included.
    const std::size_t relogon_reply = kind == Kind::kAccessPoint ? 5 : 1;
    ASSERT_GT(second.size(), relogon_reply + 2);
    for (std::size_t i = relogon_reply + 1; i < second.size(); ++i) {
      EXPECT_FALSE(Carries(second[i], ref));
      if (!second[i].body.empty()) {
        EXPECT_TRUE(Encrypted(kind, second[i])) << "frame " << i;
      }
    }
  }
  EXPECT_NE(ServerLog().find("resumed"), std::string::npos);
}

TEST_F(SecureSessions, ARevokedClientCertificateIsRefusedByTheServer) {
  // The client's own stores have never seen the revocation list, so only the server knows.
  StartSecure();
  struct Case {
    Kind kind;
    int32_t result;
  };
  for (const Case& c : {Case{Kind::kPlain, -13}, Case{Kind::kAccessPoint, -1}}) {
    SCOPED_TRACE(KindName(c.kind));
    const auto [rc, message] = ClientSession::TryConnect(Params(c.kind, ServerPort(c.kind), "stale"));
    EXPECT_EQ(rc, c.result) << message;
    EXPECT_NE(message.find("Сертификат отозван"_w1251), std::string::npos) << message;
  }
  EXPECT_NE(ServerLog().find("refused"), std::string::npos);
}

TEST_F(SecureSessions, ADamagedMessageIsRefusedAndNotExecuted) {
  StartSecure();
  for (const Kind kind : {Kind::kPlain, Kind::kAccessPoint}) {
    SCOPED_TRACE(KindName(kind));
    FrameProxy wire(ServerPort(kind));
    const std::string ref = std::string("DAMAGED-") + (kind == Kind::kPlain ? "P" : "A");
    ClientSession s(Params(kind, wire.Port()));
    wire.DamageRequest(1);
    const auto [rc, text] = s.Exec("ORDER", Order(ref));
    EXPECT_EQ(rc, -8);
    EXPECT_NE(text.find("Сообщение не удалось расшифровать"_w1251), std::string::npos) << text;
    // The session goes on (an access-point client reconnects: its secure connection is out
    // of step after a lost message, and the server has ended it).
    EXPECT_NO_THROW(s.Structure());
    EXPECT_EQ(OrdersWithRef(ref), 0u);
  }
}

using Bytes = std::vector<uint8_t>;

// A user's profile used by hand: signs, and encrypts for the server's certificate.
class HandProfile {
 public:
  explicit HandProfile(const std::string& profile)
      : provider_(grx::TValidataCryptoProvider::CreateLocal(profile, 12)) {
    provider_->FindAllCertificates(server_, {2}, {"server"}, true, false, true);
  }

  std::string CertificateName() { return provider_->SessionCertificate()->Text(); }
  grx::TValidataCryptoProvider& Provider() { return *provider_; }

  Bytes DetachedSignature(const Bytes& data) {
    grx::vcert1::CryptoBuffer input{static_cast<uint32_t>(data.size()), const_cast<uint8_t*>(data.data())};
    grx::vcert1::CryptoBuffer output;
    provider_->SignMem(false, input, output, true, nullptr, false);
    const auto* bytes = static_cast<const uint8_t*>(output.data);
    Bytes signature(bytes, bytes + output.size);
    provider_->FreeResult(output);
    return signature;
  }

  Bytes EncryptForServer(Bytes body) {
    Bytes sealed(body.size() + 1024);
    grx::vcert1::CryptoBuffer input{static_cast<uint32_t>(body.size()), body.data()};
    grx::vcert1::CryptoBuffer output{static_cast<uint32_t>(sealed.size()), sealed.data()};
    provider_->EncryptMem(false, input, output, server_.get());
    sealed.resize(output.size);
    return sealed;
  }

 private:
  std::unique_ptr<grx::TValidataCryptoProvider> provider_;
  std::unique_ptr<grx::TValidataCertificates> server_;
};

// A plain-TCP connection driven by hand, for requests the library never sends: signatures of
// another certificate, data changed after signing, transactions unsigned or in clear. Replies
// the server encrypted are decrypted with the connection's own profile.
class HandConnection {
 public:
  HandConnection(uint16_t port, HandProfile& own) : own_(own) {
    if (grx::platform::CreateTcpSocket(socket_) != 0 ||
        grx::platform::Connect(socket_, grx::platform::Ipv4Endpoint{grx::platform::kLoopbackAddress, port}) != 0)
      throw std::runtime_error("cannot connect");
  }

  // The logon: the version and the text of a certificate.
  uint32_t Logon(const std::string& named, bool encrypt) {
    grx::TOutStream body;
    body.WriteInt(0x00060040);
    body.WriteStr(named);
    return Send(1, Of(body), encrypt ? &own_ : nullptr).first;
  }

  // encryptor: whose profile encrypts the body for the server; null: sent in clear. Gives the
  // reply code and the text of its result block (none for an accepted logon).
  std::pair<uint32_t, std::string> Send(uint32_t type, Bytes body, HandProfile* encryptor) {
    const auto uncompressed = static_cast<uint32_t>(body.size());
    if (encryptor) body = encryptor->EncryptForServer(std::move(body));
    Bytes frame(12);
    grx::EncodeHeader(frame.data(), type, static_cast<uint32_t>(body.size()) | (encryptor ? kEncrypted : 0),
                      uncompressed);
    frame.insert(frame.end(), body.begin(), body.end());
    if (grx::platform::Send(socket_, frame.data(), static_cast<int32_t>(frame.size())) !=
        static_cast<int32_t>(frame.size()))
      throw std::runtime_error("cannot send");

    uint8_t header[12];
    Read(header, 12);
    const uint32_t code = grx::GetBe32(header);
    const uint32_t length_word = grx::GetBe32(header + 4);
    Bytes reply(length_word & ~kEncrypted);
    Read(reply.data(), reply.size());
    if (length_word & kEncrypted) {
      grx::vcert1::CryptoBuffer input{static_cast<uint32_t>(reply.size()), reply.data()};
      grx::vcert1::CryptoBuffer output = input;
      own_.Provider().DecryptMem(input, output);
      reply.resize(output.size);
    }
    if ((type == 1 && code == 0) || reply.size() < 4) return {code, ""};
    return {code, std::string(reply.begin() + 4, reply.end())};
  }

  static Bytes Of(const grx::TOutStream& out) { return Bytes(out.Body().begin(), out.Body().end()); }

 private:
  void Read(uint8_t* out, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
      const int got = grx::platform::Receive(socket_, out + done, static_cast<int32_t>(n - done));
      if (got <= 0) throw std::runtime_error("connection ended");
      done += static_cast<std::size_t>(got);
    }
  }

  HandProfile& own_;
  grx::platform::SocketHandle socket_;
};

// The four fields of a signed transaction, then signer's detached signature of fields_signed
// (the same fields unless the data are to be changed after signing).
Bytes SignedTransaction(HandProfile& signer, const std::string& ref, const std::string& signed_ref = "") {
  const auto fields = [](const std::string& r) {
    grx::TOutStream out;
    out.WriteTime(grx::platform::LocalNow());
    out.WriteInt(0);
    out.WriteStr("ORDER");
    out.WriteStr(Order(r));
    return HandConnection::Of(out);
  };
  Bytes body = fields(ref);
  const Bytes signature = signer.DetachedSignature(signed_ref.empty() ? body : fields(signed_ref));
  body.insert(body.end(), signature.begin(), signature.end());
  return body;
}

TEST_F(SecureSessions, ForgedTransactionsOfACertificateSessionAreRefused) {
  StartSecure();
  HandProfile user("user");
  HandProfile other("other");
  HandConnection connection(server_->PlainPort(), user);
  ASSERT_EQ(connection.Logon(user.CertificateName(), true), 0u);

  struct Case {
    const char* what;
    uint32_t type;
    Bytes body;
    HandProfile* encryptor;
    std::string refusal;
  };
  grx::TOutStream unsigned_order;
  unsigned_order.WriteStr("ORDER");
  unsigned_order.WriteStr(Order("FORGED-UNSIGNED"));
  const Case cases[] = {
      {"signed by another certificate", 13, SignedTransaction(other, "FORGED-SIGNER"), &user,
       "Сообщение подписано сертификатом \"CN=other\""_w1251.data()},
      {"changed after signing", 13, SignedTransaction(user, "FORGED-CHANGED", "FORGED-ORIGINAL"), &user,
       "Подпись сообщения не прошла проверку"_w1251.data()},
      {"unsigned", 3, HandConnection::Of(unsigned_order), &user, "его транзакции должны быть подписаны"_w1251.data()},
      {"in clear", 13, SignedTransaction(user, "FORGED-CLEAR"), nullptr,
       "его сообщения должны быть зашифрованы"_w1251.data()},
      {"from another client", 13, SignedTransaction(other, "FORGED-CLIENT"), &other,
       "зашифровано сертификатом \"CN=other\""_w1251.data()},
  };
  // Every forged request goes over the user's logged-on connection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [code, text] = connection.Send(c.type, c.body, c.encryptor);
    EXPECT_EQ(code, 255u);
    EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
  }
  // The genuine form is accepted on the same connection, so the refusals above are the
  // server's judgement and not a fault of the hand-made requests.
  const auto [code, text] = connection.Send(13, SignedTransaction(user, "GENUINE"), &user);
  EXPECT_EQ(code, 0u) << text;
  EXPECT_EQ(OrdersWithRef("GENUINE"), 1u);
  for (const char* ref : {"FORGED-SIGNER", "FORGED-CHANGED", "FORGED-ORIGINAL", "FORGED-UNSIGNED", "FORGED-CLEAR",
                          "FORGED-CLIENT"})
    EXPECT_EQ(OrdersWithRef(ref), 0u) << ref;
}

TEST_F(SecureSessions, ALogonMustBeEncryptedByTheCertificateItNames) {
  StartSecure();
  struct Case {
    const char* what;
    std::string named;
    bool encrypt;
    std::string refusal;
  };
  const Case cases[] = {
      {"another certificate named", "CN=other", true, "Вход назван сертификатом \"CN=other\""_w1251.data()},
      {"in clear", "CN=user", false, "должен быть зашифрован для сертификата сервера"_w1251.data()},
  };
  HandProfile user("user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandConnection connection(server_->PlainPort(), user);
    EXPECT_EQ(connection.Logon(c.named, c.encrypt), 253u);
  }
  const std::string log = ServerLog();
  for (const Case& c : cases) EXPECT_NE(log.find(grx::text::Cp1251ToUtf8(c.refusal)), std::string::npos) << log;
}

TEST_F(SecureSessions, AProfileThatCannotBeOpenedStopsTheStart) {
  try {
    ServerProcess bad(dir_.Path(), {"--listen", "127.0.0.1:0", "--profile", "nosuch"}, 1);
    ADD_FAILURE() << "started without its key profile";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nosuch"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qx::testing
