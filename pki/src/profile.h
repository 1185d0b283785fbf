// A profile opened by VCERT_InitializeEx: the signed store (own keys with their certificates)
// and the local store (other certificates: servers, peers, issuers, and revocation lists),
// and the trust decisions made from them. Immutable once opened, so one profile may be used
// from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ossl.h"

namespace zpki {

// What a certificate is checked to be good for.
enum class Purpose {
  kAny,
  kSign,     // digital signatures
  kEncrypt,  // a recipient of encrypted data
  kServer,   // the server end of a secure connection
  kClient,   // the client end of a secure connection
};

struct Identity {
  X509Ptr cert;
  PkeyPtr key;
};

class Profile {
 public:
  // Reads both store files. Throws Failure: VCERT_E_STORE_OPEN, VCERT_E_STORE_FORMAT,
  // VCERT_E_KEY_NOT_PRIVATE.
  static std::shared_ptr<const Profile> Open(const std::string& signed_store, const std::string& local_store);

  const std::vector<Identity>& Own() const { return own_; }
  const std::vector<X509Ptr>& Others() const { return others_; }

  // Checks a certificate now (seconds since 1970): checks holds VCERT_CHECK_ bits. Throws
  // Failure with the first check that fails: VCERT_E_CERT_TIME, VCERT_E_CERT_UNTRUSTED,
  // VCERT_E_CERT_REVOKED, VCERT_E_CRL_INVALID, VCERT_E_KEY_USAGE.
  void Check(X509* cert, uint32_t checks, Purpose purpose, int64_t now) const;
  bool Passes(X509* cert, uint32_t checks, Purpose purpose, int64_t now) const;

  // The own identity that signs and authenticates: the first one valid now whose certificate
  // allows signing. Throws Failure(VCERT_E_NO_OWN_CERT).
  const Identity& Signer(int64_t now) const;

  // The certificate of either store that the predicate picks first, or nullptr.
  template <typename Predicate>
  X509* FindCertificate(Predicate&& pick) const {
    for (const auto& identity : own_)
      if (pick(identity.cert.get())) return identity.cert.get();
    for (const auto& cert : others_)
      if (pick(cert.get())) return cert.get();
    return nullptr;
  }

 private:
  void CheckRevocation(X509* cert) const;
  X509* IssuerOf(X509* cert) const;

  std::vector<Identity> own_;
  std::vector<X509Ptr> others_;
  std::vector<X509CrlPtr> crls_;
  StorePtr trust_;
};

// Key usage word of a certificate record (VCERT_USAGE_ bits).
uint16_t UsageWord(X509* cert);

bool AllowsPurpose(X509* cert, Purpose purpose);

// Seconds since 1970 now.
int64_t Now();

}  // namespace zpki
