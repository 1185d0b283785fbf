// Signing and encryption between the user's and the server's profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/tests/test_pki.h"
#include "crypto/validata_error.h"
#include "crypto/validata_provider.h"
#include "crypto/validata_server.h"
#include "zpki1.h"

namespace grx {
namespace {

using testing::SharedPki;

// The view borrows the vector's storage, so the vector must outlive every use of the buffer.
vcert1::CryptoBuffer View(std::vector<uint8_t>& bytes) { return {static_cast<uint32_t>(bytes.size()), bytes.data()}; }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Copies a library-owned result so it can be compared after FreeResult releases it.
std::vector<uint8_t> Copy(const vcert1::CryptoBuffer& block) {
  const auto* data = static_cast<const uint8_t*>(block.data);
  return {data, data + block.size};
}

// Returns 0 when the body does not throw, so a nonzero result both proves the failure and gives
// its code; the optional out-parameter records the reporting function.
template <typename Body>
uint32_t ErrorCodeOf(Body&& body, std::string* function = nullptr) {
  try {
    body();
  } catch (const EValidataError& e) {
    if (function != nullptr) *function = e.FunctionName();
    return e.ErrorCode();
  }
  return 0;
}

class Cms : public ::testing::Test {
 protected:
  // Each test gets fresh user and server providers from the shared registry, both opened with
  // flags 12.
  void SetUp() override {
    SharedPki();
    setenv("GRXLINK_REGISTRY", SharedPki().Registry().c_str(), 1);
    user_ = TValidataCryptoProvider::CreateLocal("user", 12);
    server_ = TValidataCryptoProvider::CreateLocal("server", 12);
    // Element 0 of the text list is the issuer, so the search below is limited to server
    // certificates from the user's own issuer.
    const std::string issuer = user_->SessionCertificate()->TextList()[0];
    user_->FindAllCertificates(server_certs_, {2, 10}, {"server", issuer}, true, false, false);
    // Exactly one certificate must match, so every encryption test has a single recipient.
    ASSERT_EQ(server_certs_->Count(), 1u);
  }

  std::unique_ptr<TValidataCryptoProvider> user_;
  std::unique_ptr<TValidataCryptoProvider> server_;
  std::unique_ptr<TValidataCertificates> server_certs_;
};

TEST_F(Cms, AttachedSignatureCarriesTheDataAndTheSigner) {
  std::vector<uint8_t> logon = Bytes("LOGON user");
  vcert1::CryptoBuffer signed_message;
  // An empty output buffer lets the library allocate the result, which must go back through
  // FreeResult; the checks below show FreeResult also resets the buffer to size 0 and null.
  user_->SignMem(true, View(logon), signed_message, false, nullptr, false);
  const std::vector<uint8_t> message = Copy(signed_message);
  user_->FreeResult(signed_message);
  EXPECT_EQ(signed_message.size, 0u);
  EXPECT_EQ(signed_message.data, nullptr);

  const VerifiedData verified = VerifyAttached(*server_, message);
  EXPECT_EQ(verified.content, logon);
  EXPECT_EQ(verified.signer->Text(), "CN=user");

  std::vector<uint8_t> tampered = message;
  // Flipping one bit in the middle may break parsing or the signature, so only a nonzero code is
  // required.
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_NE(ErrorCodeOf([&] { VerifyAttached(*server_, tampered); }), 0u);
}

TEST_F(Cms, DetachedSignatureIntoAProgramBlockOf2048Bytes) {
  std::vector<uint8_t> transaction = Bytes("ORDER B SBER 10 250.5");
  std::vector<uint8_t> block(2048);
  // A preset size and pointer make SignMem write into program memory, and out.size is then cut to
  // the bytes written.
  vcert1::CryptoBuffer out{2048, block.data()};
  user_->SignMem(false, View(transaction), out, true, nullptr, false);
  ASSERT_GT(out.size, 0u);
  ASSERT_LT(out.size, 2048u);
  const std::vector<uint8_t> signature(block.begin(), block.begin() + out.size);

  EXPECT_EQ(VerifyDetached(*server_, transaction, signature)->Text(), "CN=user");
  std::vector<uint8_t> changed = transaction;
  changed[0] = 'X';
  std::string function;
  // Changing the data rather than the signature yields the bad-signature code from the library's
  // verify call.
  EXPECT_EQ(ErrorCodeOf([&] { VerifyDetached(*server_, changed, signature); }, &function), VCERT_E_BAD_SIGNATURE);
  EXPECT_EQ(function, "VCERT_VerifyMem");

  // A signed message that does not fit the program block is refused.
  std::vector<uint8_t> big(1900, 'x');
  // The data alone is 1900 bytes, so a 1950-byte block cannot hold an attached signed message.
  vcert1::CryptoBuffer small{1950, block.data()};
  EXPECT_EQ(ErrorCodeOf([&] { user_->SignMem(true, View(big), small, false, nullptr, false); }, &function),
            VCERT_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(function, "VCERT_SignMem");
}

TEST_F(Cms, EncryptedForTheServerDecryptsWithTheSenderKnown) {
  std::vector<uint8_t> body = Bytes("a request body that only the server may read");
  // The session's form: a program block of the input size plus 1 KiB.
  std::vector<uint8_t> block(body.size() + 1024);
  vcert1::CryptoBuffer out{static_cast<uint32_t>(block.size()), block.data()};
  user_->EncryptMem(false, View(body), out, server_certs_.get());
  const std::vector<uint8_t> message(block.begin(), block.begin() + out.size);
  // The plaintext must not appear anywhere in the encrypted output.
  EXPECT_EQ(std::search(message.begin(), message.end(), body.begin(), body.end()), message.end());

  const DecryptedData decrypted = DecryptForServer(*server_, message);
  EXPECT_EQ(decrypted.content, body);
  EXPECT_EQ(decrypted.sender->Text(), "CN=user");

  // The user is no recipient of its own message unless it asks to be.
  std::vector<uint8_t> in_place = message;
  vcert1::CryptoBuffer same{static_cast<uint32_t>(in_place.size()), in_place.data()};
  // Only the server certificate was a recipient, so the user cannot open its own message.
  EXPECT_EQ(ErrorCodeOf([&] { user_->DecryptMem(same, same); }), VCERT_E_NOT_RECIPIENT);

  std::vector<uint8_t> tampered = message;
  // A bit change near the end makes decryption fail outright.
  tampered[tampered.size() - 20] ^= 0x40;
  EXPECT_EQ(ErrorCodeOf([&] { DecryptForServer(*server_, tampered); }), VCERT_E_DECRYPT);
}

TEST_F(Cms, ReplyDecryptsInPlaceAndToSelfReachesTheSender) {
  // The server answers the user: the server finds the user's certificate in its store.
  std::unique_ptr<TValidataCertificates> users;
  // The final true makes the search strict, so finding no user certificate would throw here.
  server_->FindAllCertificates(users, {2}, {"user"}, true, false, true);
  std::vector<uint8_t> reply = Bytes("reply");
  vcert1::CryptoBuffer encrypted;
  server_->EncryptMem(true, View(reply), encrypted, users.get());
  std::vector<uint8_t> block = Copy(encrypted);
  server_->FreeResult(encrypted);

  // Decrypted in place: an output block as large as the input is accepted.
  vcert1::CryptoBuffer same{static_cast<uint32_t>(block.size()), block.data()};
  // Decryption in place shrinks same.size to the plaintext length, which the next check uses.
  const auto sender = user_->DecryptMem(same, same);
  EXPECT_EQ(sender->Text(), "CN=server");
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + same.size), reply);

  // With the option set the sender is a recipient too.
  vcert1::CryptoBuffer to_self;
  server_->EncryptMem(true, View(reply), to_self, users.get());
  vcert1::CryptoBuffer plain;
  EXPECT_EQ(server_->DecryptMem(to_self, plain)->Text(), "CN=server");
  EXPECT_EQ(Copy(plain), reply);
  // Both library-allocated results are released, the ciphertext and the plaintext.
  server_->FreeResult(to_self);
  server_->FreeResult(plain);
}

TEST_F(Cms, OutputBlockAndRecipientChecks) {
  std::vector<uint8_t> body = Bytes("12345678");
  std::vector<uint8_t> block(body.size());
  vcert1::CryptoBuffer exact{static_cast<uint32_t>(block.size()), block.data()};
  std::string function;
  // An output block only as large as the plaintext is refused before the library runs, under the
  // provider's own method name.
  EXPECT_EQ(ErrorCodeOf([&] { user_->EncryptMem(false, View(body), exact, server_certs_.get()); }, &function), 7u);
  EXPECT_EQ(function, "TValidataCryptoProvider.EncryptMem");
  vcert1::CryptoBuffer no_memory{16, nullptr};
  // A nonzero size with a null pointer is likewise refused by the provider itself.
  EXPECT_EQ(ErrorCodeOf([&] { user_->SignMem(true, View(body), no_memory, false, nullptr, false); }, &function), 7u);
  EXPECT_EQ(function, "TValidataCryptoProvider.SignMem");

  vcert1::CryptoBuffer out;
  // A null recipient list and an empty one both fail in PrepareEncrypt with the same code.
  EXPECT_EQ(ErrorCodeOf([&] { user_->EncryptMem(false, View(body), out, nullptr); }, &function), 4u);
  EXPECT_EQ(function, "TValidataCryptoProvider.PrepareEncrypt");
  TValidataCertificates empty;
  EXPECT_EQ(ErrorCodeOf([&] { user_->EncryptMem(false, View(body), out, &empty); }), 4u);
}

}  // namespace
}  // namespace grx
