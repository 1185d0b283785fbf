/*
 * Wraps the crypto library's provider for the server's profile and turns every certificate the
 * library returns into a PeerCertificate that keeps the profile alive. Open is the only way to
 * build a profile. The profile must live in a shared_ptr because Adopt calls shared_from_this.
 * Decrypt, VerifyAttached and VerifyDetached each hand the library's checked certificate to Adopt;
 * EncryptFor copies the library's output and then releases the library's buffer.
 */
#include "security/server_profile.h"

#include "crypto/validata_error.h"

namespace qx {

namespace {

// Flags of the client's own profile opening: the store name is not read.
constexpr uint32_t kProfileFlags = 12;

std::vector<uint8_t> EncodingOf(const grx::TValidataCertificate& certificate) {
  const grx::vcert1::CryptoBuffer der = certificate.Encoding();
  const auto* bytes = static_cast<const uint8_t*>(der.data);
  // A null buffer gives an empty vector, which the PeerCertificate constructor then rejects.
  return bytes ? std::vector<uint8_t>(bytes, bytes + der.size) : std::vector<uint8_t>{};
}

}  // namespace

PeerCertificate::PeerCertificate(std::shared_ptr<ServerProfile> profile,
                                 std::unique_ptr<grx::TValidataCertificate> certificate)
    : profile_(std::move(profile)),
      certificate_(std::move(certificate)),
      der_(EncodingOf(*certificate_)),
      name_(certificate_->Text()) {
  // Identity is the encoding: a certificate without one could never be told from another.
  if (der_.empty())
    throw grx::EValidataError("certificate without its DER encoding", 3, "PeerCertificate");
}

bool SameClient(const PeerCertificatePtr& a, const PeerCertificatePtr& b) {
  // Two null pointers count as the same client; one null and one set never do.
  if (!a || !b) return !a && !b;
  return a->SameAs(*b);
}

std::shared_ptr<ServerProfile> ServerProfile::Open(const std::string& profile_name) {
  // Token's constructor is private to ServerProfile, so only its members can make one, while
  // make_shared still reaches the public constructor that takes it.
  return std::make_shared<ServerProfile>(Token(), grx::TValidataCryptoProvider::CreateLocal(profile_name, kProfileFlags));
}

ServerProfile::ServerProfile(Token, std::unique_ptr<grx::TValidataCryptoProvider> provider)
    : provider_(std::move(provider)), certificate_name_(provider_->SessionCertificate()->Text()) {}

PeerCertificatePtr ServerProfile::Adopt(std::unique_ptr<grx::TValidataCertificate> certificate) {
  return std::make_shared<const PeerCertificate>(shared_from_this(), std::move(certificate));
}

ServerProfile::Opened ServerProfile::Decrypt(std::vector<uint8_t> body) {
  grx::vcert1::CryptoBuffer input{static_cast<uint32_t>(body.size()), body.data()};
  // The output aliases the input block: the library decrypts in place and reports the clear length
  // in output.size, to which body is then cut.
  grx::vcert1::CryptoBuffer output = input;
  auto sender = provider_->DecryptMem(input, output);
  body.resize(output.size);
  return Opened{std::move(body), Adopt(std::move(sender))};
}

ServerProfile::Opened ServerProfile::VerifyAttached(std::span<const uint8_t> message) {
  grx::VerifiedData verified = grx::VerifyAttached(*provider_, message);
  return Opened{std::move(verified.content), Adopt(std::move(verified.signer))};
}

PeerCertificatePtr ServerProfile::VerifyDetached(std::span<const uint8_t> data, std::span<const uint8_t> signature) {
  return Adopt(grx::VerifyDetached(*provider_, data, signature));
}

std::vector<uint8_t> ServerProfile::EncryptFor(const PeerCertificate& recipient, std::span<const uint8_t> plain) {
  grx::vcert1::CryptoBuffer input{static_cast<uint32_t>(plain.size()), const_cast<uint8_t*>(plain.data())};
  grx::vcert1::CryptoBuffer output;
  provider_->EncryptMem(false, input, output, {recipient.Library()});
  const auto* bytes = static_cast<const uint8_t*>(output.data);
  // The result is copied out before FreeResult hands the library's buffer back.
  std::vector<uint8_t> sealed(bytes, bytes + output.size);
  provider_->FreeResult(output);
  return sealed;
}

std::unique_ptr<grx::TValidataServerConnection> ServerProfile::NewConnection() {
  return std::make_unique<grx::TValidataServerConnection>(*provider_);
}

}  // namespace qx
