// Sessions with a crypto profile against the scripted peer: encrypted and signed plain-TCP
// traffic (the test decrypts and verifies with the server's own profile), and the failures
// of loading a profile or setting up a secure connection.
#include <gtest/gtest.h>

#include <cstring>

#include "coding/gzlib.h"
#include "crypto/validata_certificate.h"
#include "crypto/validata_provider.h"
#include "platform/win1251.h"
#include "session_fixture.h"
#include "test_pki.h"

namespace grx::testing {
namespace {

class SecureSession : public SessionFixture {
 protected:
  SecureSession() : pki_(SharedPki()) {}

  std::string Connect(const std::string& extra, int32_t& result) {
    char message[256] = {};
    result = GRXConnect(Params("SYNCTIME=0\n" + extra).c_str(), message);
    if (result >= 0) handles_.push_back(result);
    return message;
  }

  // Decrypts a body sent to the server, as the server would.
  Bytes DecryptAsServer(const Bytes& body) {
    auto server = TValidataCryptoProvider::CreateLocal("server", 12);
    Bytes out(body);
    vcert1::CryptoBuffer input{static_cast<uint32_t>(out.size()), out.data()};
    vcert1::CryptoBuffer output{static_cast<uint32_t>(out.size()), out.data()};
    const auto sender = server->DecryptMem(input, output);
    EXPECT_NE(sender, nullptr);
    out.resize(output.size);
    return out;
  }

  // Encrypts a reply body for the user, as the server would.
  Bytes EncryptForUser(const Bytes& body) {
    auto server = TValidataCryptoProvider::CreateLocal("server", 12);
    std::unique_ptr<TValidataCertificates> users;
    server->FindAllCertificates(users, {2}, {"user"}, true, false, true);
    Bytes out(body.size() + 1024);
    vcert1::CryptoBuffer input{static_cast<uint32_t>(body.size()), const_cast<uint8_t*>(body.data())};
    vcert1::CryptoBuffer output{static_cast<uint32_t>(out.size()), out.data()};
    server->EncryptMem(false, input, output, users.get());
    out.resize(output.size);
    return out;
  }

  TestPki& pki_;
};

TEST_F(SecureSession, PlainTcpEncryptsEveryBodyAndSignsTransactionsDetached) {
  peer_.Reply(0, ServerTimeBody());
  int32_t h;
  const std::string message = Connect("PROFILENAME=user\nSERVERCERT=server", h);
  ASSERT_GE(h, 0) << message;

  // The logon: encrypted (bit 31 of the length word), carrying the version and the session
  // certificate's text.
  auto frames = peer_.WaitForRequests(1);
  EXPECT_EQ(frames[0].type_word, 1u);
  EXPECT_NE(frames[0].length_word & 0x80000000u, 0u);
  const Bytes logon = DecryptAsServer(frames[0].body);
  ASSERT_GE(logon.size(), 8u);
  EXPECT_EQ(Bytes(logon.begin(), logon.begin() + 4), LeInt(0x00060040));
  EXPECT_EQ(frames[0].uncompressed, logon.size());

  // A transaction: type 13, the four fields followed by a detached signature, encrypted; the
  // reply comes back encrypted for the user.
  const Bytes accepted = ResultBlock("accepted");
  peer_.Reply(0, EncryptForUser(accepted), static_cast<int64_t>(accepted.size()), 0x80000000u);
  char text[256];
  EXPECT_EQ(GRXExecTrans(h, "ORDER", "B 10", text), 0);
  EXPECT_EQ(std::string(text), "accepted");
  frames = peer_.WaitForRequests(2);
  EXPECT_EQ(frames[1].type_word, 13u);
  Bytes trans = DecryptAsServer(frames[1].body);
  if (trans.size() < frames[1].uncompressed) {  // compressed before it was encrypted
    const ByteBlock inflated = DecompressBuffer(trans, static_cast<int32_t>(frames[1].uncompressed));
    trans.assign(inflated.Bytes().begin(), inflated.Bytes().end());
  }
  const Bytes fields = Concat({LeInt(0), ResultBlock("ORDER"), ResultBlock("B 10")});
  ASSERT_GT(trans.size(), 16 + fields.size());
  EXPECT_EQ(Bytes(trans.begin() + 16, trans.begin() + 16 + static_cast<std::ptrdiff_t>(fields.size())), fields);
}

TEST_F(SecureSession, TamperedEncryptedReplyIsACryptoError) {
  peer_.Reply(0, ServerTimeBody());
  int32_t h;
  ASSERT_GE((Connect("PROFILENAME=user\nSERVERCERT=server", h), h), 0);
  const Bytes iface = ResultBlock("iface");
  Bytes reply = EncryptForUser(iface);
  reply[reply.size() / 2] ^= 0x5A;
  peer_.Reply(254, reply, static_cast<int64_t>(iface.size()), 0x80000000u);
  void* result = nullptr;
  EXPECT_EQ(GRXStructure(h, &result), -20);
  EXPECT_EQ(GRXStructure(h, &result), -5);
}

TEST_F(SecureSession, ProfileFailuresAtConnect) {
  struct Case {
    const char* params;
    int32_t result;
    std::string text;
  };
  const Case cases[] = {
      {"PROFILENAME=nosuch\nSERVERCERT=server", -20, "[CryptoProvider.CreateLocal('nosuch'): 0xe071002a]"},
      {"PROFILENAME=revoked\nSERVERCERT=server", -20,
       std::string("Сертификат находится в списке отозванных [TValidataCryptoProvider.CheckSessionCertificate: 0x9]"_w1251)},
      {"PROFILENAME=expired\nSERVERCERT=server", -20, "[VCERT_FindCert: 0xe0700046]"},
  };
  for (const Case& c : cases) {
    int32_t h;
    const std::string message = Connect(c.params, h);
    EXPECT_EQ(h, c.result) << c.params;
    EXPECT_NE(message.find(c.text), std::string::npos) << c.params << ": " << message;
  }
  EXPECT_TRUE(peer_.Requests().empty());  // nothing was sent
}

TEST_F(SecureSession, NoRecipientsFailsTheFirstEncryptedMessage) {
  int32_t h;
  const std::string message = Connect("PROFILENAME=user\nSERVERCERT=nobody", h);
  EXPECT_EQ(h, -20);
  EXPECT_NE(message.find("[TValidataCryptoProvider.PrepareEncrypt: 0x4]"), std::string::npos) << message;
  EXPECT_NE(LogText().find("- certificate found"), std::string::npos);
}

TEST_F(SecureSession, SetupReplyWithoutServerTime) {
  peer_.Reply(254, Bytes(16, 1));  // step 2 data of 16 bytes: no room for the time stamp
  char message[256] = {};
  const std::string params = "HOST=" + peer_.HostPort() + "\nSERVER=qx\nUSERID=trader\nPROFILENAME=user";
  EXPECT_EQ(GRXConnect(params.c_str(), message), -1);
  EXPECT_EQ(std::string(message), "Невозможно узнать время сервера"_w1251);
  const auto frames = peer_.WaitForRequests(1);
  EXPECT_EQ(frames[0].type_word, 14u);
  // The step 1 data end in the identity block: server name and user, zero-padded.
  Bytes identity(44, 0);
  std::memcpy(identity.data(), "qx", 2);
  std::memcpy(identity.data() + 32, "trader", 6);
  ASSERT_GE(frames[0].body.size(), 44u);
  EXPECT_EQ(Bytes(frames[0].body.end() - 44, frames[0].body.end()), identity);
}

TEST(SecureSessionLibrary, UnloadableCryptoLibraryIsACryptoError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The binding keeps its first load for the whole process, so this runs in a fresh one.
  EXPECT_EXIT(
      {
        // A registered profile, so that the library is needed (and its load fails) only after
        // the profile was found.
        TempDir dir;
        WriteFile(dir.File("registry.ini"),
                  "[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles]\nCount=1\nCurSel=0\n"
                  "[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles\\0]\nProfileName=user\nBasePath=" +
                      dir.Path() + "\n");
        setenv("GRXLINK_REGISTRY", dir.File("registry.ini").c_str(), 1);
        setenv("GRXLINK_LOG_DIR", dir.Path().c_str(), 1);
        setenv("ZPKI_LIBRARY", "/nonexistent/libzpki1.so", 1);
        ScriptedPeer peer;
        char message[256] = {};
        const std::string params = "HOST=" + peer.HostPort() + "\nSERVICE=qx\nSERVERCERT=server\nPROFILENAME=user";
        const int32_t h = GRXConnect(params.c_str(), message);
        const bool ok = h == -20 && std::string(message).find("/nonexistent/libzpki1.so") != std::string::npos;
        std::fprintf(stderr, "%d %s\n", h, message);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace grx::testing
