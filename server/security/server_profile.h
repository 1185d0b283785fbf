// ServerProfile: the server's own key profile in the crypto library, and what the server does
// with it: decrypting bodies that clients encrypted for its certificate, encrypting replies to
// a client's certificate, checking attached and detached signatures, and making the server's
// side of secure connections. The profile is chosen by name in the registry stand-in file
// ($GRXLINK_REGISTRY), and the library is loaded from $ZPKI_LIBRARY or libzpki1.so, as the
// client library does.
//
// PeerCertificate: a client certificate that the crypto library has checked (validity, issuer
// chain, revocation) as the sender of an encrypted body, the signer of a message or the peer
// of a secure connection. Sessions are bound to one; two are the same client when their DER
// encodings are equal.
//
// Every failure is a grx::EValidataError. Thread-safety: the library's context is read-only
// after it is opened and the provider's own certificate list is built while opening, so every
// member may run on any thread at once. A PeerCertificate is immutable and keeps its profile
// alive, so that its record is released through a live context.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "crypto/validata_certificate.h"
#include "crypto/validata_provider.h"
#include "crypto/validata_server.h"

namespace qx {

class ServerProfile;

class PeerCertificate {
 public:
  PeerCertificate(std::shared_ptr<ServerProfile> profile, std::unique_ptr<grx::TValidataCertificate> certificate);

  // The subject as one line ("CN=user,O=Firm"), Windows-1251: what logs and refusals show.
  const std::string& Name() const { return name_; }
  bool SameAs(const PeerCertificate& other) const { return der_ == other.der_; }
  const std::shared_ptr<grx::TValidataCertificate>& Library() const { return certificate_; }

 private:
  std::shared_ptr<ServerProfile> profile_;
  std::shared_ptr<grx::TValidataCertificate> certificate_;
  std::vector<uint8_t> der_;
  std::string name_;
};

using PeerCertificatePtr = std::shared_ptr<const PeerCertificate>;

// Both present and the same certificate, or both absent.
bool SameClient(const PeerCertificatePtr& a, const PeerCertificatePtr& b);

class ServerProfile : public std::enable_shared_from_this<ServerProfile> {
 public:
  // Opens the registered profile (an empty name: the registry's current one) and checks that
  // its certificate is valid now.
  static std::shared_ptr<ServerProfile> Open(const std::string& profile_name);

  // Only Open makes one (it must live in a shared_ptr).
  struct Token {
   private:
    friend class ServerProfile;
    Token() = default;
  };
  ServerProfile(Token, std::unique_ptr<grx::TValidataCryptoProvider> provider);

  const std::string& ProfileName() const { return provider_->ProfileName(); }
  // The server's own certificate's subject.
  const std::string& CertificateName() const { return certificate_name_; }

  struct Opened {
    std::vector<uint8_t> content;
    PeerCertificatePtr peer;  // the sender or the signer
  };
  // A body encrypted for the server's certificate; the output block is the input block, so
  // the clear text exists in `body` only (the caller wipes it when it holds secrets).
  Opened Decrypt(std::vector<uint8_t> body);
  // A signed message that carries its data.
  Opened VerifyAttached(std::span<const uint8_t> message);
  // A detached signature of data; gives the signer.
  PeerCertificatePtr VerifyDetached(std::span<const uint8_t> data, std::span<const uint8_t> signature);
  // Encrypted to the client's certificate and signed by the server's, as clients decrypt.
  std::vector<uint8_t> EncryptFor(const PeerCertificate& recipient, std::span<const uint8_t> plain);

  std::unique_ptr<grx::TValidataServerConnection> NewConnection();
  PeerCertificatePtr Adopt(std::unique_ptr<grx::TValidataCertificate> certificate);

 private:
  std::unique_ptr<grx::TValidataCryptoProvider> provider_;
  std::string certificate_name_;
};

}  // namespace qx
