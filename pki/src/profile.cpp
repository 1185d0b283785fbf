/*
 * Builds an immutable profile from two PEM stores and answers trust questions about certificates.
 * Open checks that the signed store is private to its user, reads both files and pairs each own
 * certificate with the key of its public key. Every issuer certificate not paired with a key goes
 * into one OpenSSL trust store. Check applies time, chain, revocation and key-usage checks in that
 * order and throws on the first failure; Passes and Signer build on it. Revocation is judged only
 * from the lists the stores hold.
 */
#include "profile.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <ctime>

#include "failure.h"
#include "os_files.h"
#include "zpki1.h"

namespace zpki {

namespace {

// Encrypted keys are not read: the stores hold no password, so answering a prompt would
// mean building one in.
int RefusePassword(char*, int, int, void*) { return -1; }

struct PemItems {
  std::vector<X509Ptr> certs;
  std::vector<PkeyPtr> keys;
  std::vector<X509CrlPtr> crls;
};

void FreeInfoStack(STACK_OF(X509_INFO) * stack) { sk_X509_INFO_pop_free(stack, X509_INFO_free); }

PemItems ReadPem(const std::string& path, const std::string& bytes) {
  PemItems items;
  // Blank or whitespace-only text is an empty store, not a format error.
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return items;
  BioPtr bio = MemoryBio({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  std::unique_ptr<STACK_OF(X509_INFO), OsslDeleter<FreeInfoStack>> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, RefusePassword, nullptr));
  if (!infos) FailOpenSsl(VCERT_E_STORE_FORMAT, path + " (encrypted keys are not read)");
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    // enc_data is set for an encrypted private key block, and the whole store is then refused.
    if (info->enc_data != nullptr) Fail(VCERT_E_STORE_FORMAT, path + ": encrypted keys are not read");
    // The X509_INFO stack frees its objects along with itself, so each kept certificate, list and
    // key takes a reference of its own first.
    if (info->x509 != nullptr) items.certs.push_back(ShareCertificate(info->x509));
    if (info->crl != nullptr) {
      X509_CRL_up_ref(info->crl);
      items.crls.emplace_back(info->crl);
    }
    if (info->x_pkey != nullptr && info->x_pkey->dec_pkey != nullptr)
      items.keys.push_back(ShareKey(info->x_pkey->dec_pkey));
  }
  return items;
}

std::string ReadStore(const std::string& path) {
  std::string error;
  auto bytes = os::ReadFile(path, &error);
  if (!bytes) Fail(VCERT_E_STORE_OPEN, error);
  return *bytes;
}

// Missing or stale revocation lists do not make a certificate invalid: revocation is
// checked against the lists that the profile holds (see CheckRevocation).
int IgnoreRevocationListState(int ok, X509_STORE_CTX* ctx) {
  // Any error other than these three keeps the verification failed.
  if (ok) return ok;
  switch (X509_STORE_CTX_get_error(ctx)) {
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
      return 1;
    default:
      return 0;
  }
}

bool IsIssuer(X509* cert) { return X509_check_ca(cert) != 0; }

}  // namespace

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

uint16_t UsageWord(X509* cert) {
  const uint32_t ku = X509_get_key_usage(cert);
  // X509_get_key_usage gives UINT32_MAX when the certificate has no key usage extension.
  if (ku == UINT32_MAX) {
    // No key usage extension: the key is not restricted.
    return static_cast<uint16_t>(VCERT_USAGE_SIGN | VCERT_USAGE_NONREPUDIATE | VCERT_USAGE_ENCRYPT |
                                 (IsIssuer(cert) ? VCERT_USAGE_ISSUE : 0));
  }
  // Example: digitalSignature plus keyEncipherment gives SIGN | ENCRYPT, and keyCertSign or
  // cRLSign alone gives ISSUE.
  uint16_t word = 0;
  if (ku & KU_DIGITAL_SIGNATURE) word |= VCERT_USAGE_SIGN;
  if (ku & KU_NON_REPUDIATION) word |= VCERT_USAGE_NONREPUDIATE;
  if (ku & (KU_KEY_CERT_SIGN | KU_CRL_SIGN)) word |= VCERT_USAGE_ISSUE;
  if (ku & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT | KU_DATA_ENCIPHERMENT)) word |= VCERT_USAGE_ENCRYPT;
  return word;
}

bool AllowsPurpose(X509* cert, Purpose purpose) {
  const uint16_t usage = UsageWord(cert);
  const uint32_t eku = X509_get_extended_key_usage(cert);  // UINT32_MAX: no restriction
  switch (purpose) {
    case Purpose::kAny: return true;
    case Purpose::kSign: return (usage & (VCERT_USAGE_SIGN | VCERT_USAGE_NONREPUDIATE)) != 0;
    case Purpose::kEncrypt: return (usage & VCERT_USAGE_ENCRYPT) != 0;
    // With no extended key usage every bit of eku is set, so the server and client purposes then
    // rest on the signing bit alone.
    case Purpose::kServer: return (usage & VCERT_USAGE_SIGN) != 0 && (eku & XKU_SSL_SERVER) != 0;
    case Purpose::kClient: return (usage & VCERT_USAGE_SIGN) != 0 && (eku & XKU_SSL_CLIENT) != 0;
  }
  return false;
}

std::shared_ptr<const Profile> Profile::Open(const std::string& signed_store, const std::string& local_store) {
  auto profile = std::make_shared<Profile>();
  std::string why;
  // A failed ownership check on a missing file is an open failure. On an existing file it means
  // the key store is open to others or owned by another user. The local store gets no such check.
  if (!os::IsOwnerOnly(signed_store, &why)) {
    if (!os::Exists(signed_store)) Fail(VCERT_E_STORE_OPEN, why);
    Fail(VCERT_E_KEY_NOT_PRIVATE, why);
  }
  PemItems own = ReadPem(signed_store, ReadStore(signed_store));
  PemItems others = ReadPem(local_store, ReadStore(local_store));

  // Each own key goes with the certificates of its public key; certificates of the signed
  // store without a key count as other certificates.
  for (auto& cert : own.certs) {
    bool paired = false;
    for (const auto& key : own.keys) {
      // The first matching key wins; one key may pair with several certificates.
      if (X509_check_private_key(cert.get(), key.get()) == 1) {
        profile->own_.push_back({ShareCertificate(cert.get()), ShareKey(key.get())});
        paired = true;
        break;
      }
    }
    // A mismatch in X509_check_private_key leaves entries on the OpenSSL error queue, which would
    // otherwise surface in a later FailOpenSsl.
    ERR_clear_error();
    if (!paired) profile->others_.push_back(std::move(cert));
  }
  for (auto& cert : others.certs) profile->others_.push_back(std::move(cert));
  for (auto& crl : own.crls) profile->crls_.push_back(std::move(crl));
  for (auto& crl : others.crls) profile->crls_.push_back(std::move(crl));

  profile->trust_.reset(X509_STORE_new());
  if (!profile->trust_) FailOpenSsl(VCERT_E_NO_MEMORY, "certificate store");
  for (const auto& cert : profile->others_)
    if (IsIssuer(cert.get())) X509_STORE_add_cert(profile->trust_.get(), cert.get());
  ERR_clear_error();
  return profile;
}

X509* Profile::IssuerOf(X509* cert) const {
  return FindCertificate([cert](X509* candidate) {
    // A candidate must be able to issue and must be the issuer of cert as X509_check_issued judges
    // it; own certificates are tried first.
    return IsIssuer(candidate) && X509_check_issued(candidate, cert) == X509_V_OK;
  });
}

void Profile::CheckRevocation(X509* cert) const {
  X509* issuer = nullptr;
  // Only lists naming the certificate's issuer apply, and with none the certificate passes. The
  // issuer is looked up once, on the first list that applies.
  for (const auto& crl : crls_) {
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(cert)) != 0) continue;
    if (issuer == nullptr) issuer = IssuerOf(cert);
    if (issuer == nullptr) Fail(VCERT_E_CERT_UNTRUSTED, "no issuer certificate to check the revocation list");
    EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
    // A list whose signature the issuer's key cannot verify fails the whole check instead of being
    // skipped.
    if (issuer_key == nullptr || X509_CRL_verify(crl.get(), issuer_key) != 1) {
      ERR_clear_error();
      Fail(VCERT_E_CRL_INVALID, NameText(X509_CRL_get_issuer(crl.get())));
    }
    X509_REVOKED* entry = nullptr;
    if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1)
      Fail(VCERT_E_CERT_REVOKED, NameText(X509_get_subject_name(cert)));
  }
}

void Profile::Check(X509* cert, uint32_t checks, Purpose purpose, int64_t now) const {
  const std::string subject = NameText(X509_get_subject_name(cert));
  if (checks & VCERT_CHECK_TIME) {
    const time_t at = static_cast<time_t>(now);
    // Fails when now is before notBefore or after notAfter.
    if (X509_cmp_time(X509_get0_notBefore(cert), const_cast<time_t*>(&at)) > 0 ||
        X509_cmp_time(X509_get0_notAfter(cert), const_cast<time_t*>(&at)) < 0)
      Fail(VCERT_E_CERT_TIME, subject);
  }
  if (checks & VCERT_CHECK_CHAIN) {
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    X509StackPtr untrusted(sk_X509_new_null());
    if (!ctx || !untrusted) FailOpenSsl(VCERT_E_NO_MEMORY, "verification");
    // Every other certificate is offered as an untrusted intermediate. The stack frees its entries
    // with X509_free, so each push takes a reference.
    for (const auto& other : others_) {
      X509_up_ref(other.get());
      sk_X509_push(untrusted.get(), other.get());
    }
    if (X509_STORE_CTX_init(ctx.get(), trust_.get(), cert, untrusted.get()) != 1)
      FailOpenSsl(VCERT_E_INTERNAL, "verification");
    X509_STORE_CTX_set_verify_cb(ctx.get(), IgnoreRevocationListState);
    // Issuers in the local store are trusted as they stand, root or not.
    unsigned long flags = X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_USE_CHECK_TIME;
    // With the time check off, validity times along the chain are skipped as well; otherwise the
    // chain is judged at now, not at the system clock.
    if (!(checks & VCERT_CHECK_TIME)) flags |= X509_V_FLAG_NO_CHECK_TIME;
    X509_STORE_CTX_set_flags(ctx.get(), flags);
    X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(now));
    if (X509_verify_cert(ctx.get()) != 1) {
      const int error = X509_STORE_CTX_get_error(ctx.get());
      ERR_clear_error();
      const std::string reason = subject + ": " + X509_verify_cert_error_string(error);
      // Expiry or not-yet-valid anywhere in the chain is reported as a time failure, and every
      // other error as untrusted.
      if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID)
        Fail(VCERT_E_CERT_TIME, reason);
      Fail(VCERT_E_CERT_UNTRUSTED, reason);
    }
  }
  if (checks & VCERT_CHECK_REVOCATION) CheckRevocation(cert);
  if (!AllowsPurpose(cert, purpose)) Fail(VCERT_E_KEY_USAGE, subject);
}

// Only Failure becomes false; other exceptions pass through.
bool Profile::Passes(X509* cert, uint32_t checks, Purpose purpose, int64_t now) const {
  try {
    Check(cert, checks, purpose, now);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

const Identity& Profile::Signer(int64_t now) const {
  for (const auto& identity : own_)
    if (Passes(identity.cert.get(), VCERT_CHECK_TIME, Purpose::kSign, now)) return identity;
  Fail(VCERT_E_NO_OWN_CERT, "no own certificate valid now that allows signing");
}

}  // namespace zpki
