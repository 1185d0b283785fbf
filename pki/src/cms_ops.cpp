/*
 * Carries out CMS signing, verification, encryption and decryption against a profile's own
 * identities and stores. Signing uses the profile's current signer. Verification parses exactly
 * one DER message, finds the signer's certificate (carried in the message or found in the
 * profile), checks the signature with that certificate alone, and only then has the profile judge
 * time, chain and revocation. Encryption checks each recipient's validity time, can add the
 * sender's own certificate, can wrap the data in a compact inner signature, and envelops it with
 * AES-256-GCM. Decryption picks the first own identity named as a recipient and requires the
 * plaintext to be a signed message, checked the same way as in verification.
 */
#include "cms_ops.h"

#include <openssl/err.h>

#include "failure.h"
#include "zpki1.h"

namespace zpki {

namespace {

// Received signatures are judged with all three checks; encryption recipients get only the time
// check.
constexpr uint32_t kAllChecks = VCERT_CHECK_TIME | VCERT_CHECK_CHAIN | VCERT_CHECK_REVOCATION;

// d2i advances in past what it decoded, so any trailing bytes after the ContentInfo are rejected.
CmsPtr ParseCms(std::span<const uint8_t> message) {
  const uint8_t* in = message.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(message.size())));
  if (!cms || in != message.data() + message.size()) FailOpenSsl(VCERT_E_BAD_MESSAGE, "CMS decoding");
  return cms;
}

// Uses the two-pass size-then-write i2d pattern; a size of zero or below is an internal failure.
Bytes EncodeCms(CMS_ContentInfo* cms) {
  const int size = i2d_CMS_ContentInfo(cms, nullptr);
  if (size <= 0) FailOpenSsl(VCERT_E_INTERNAL, "CMS encoding");
  Bytes out(static_cast<std::size_t>(size));
  uint8_t* p = out.data();
  i2d_CMS_ContentInfo(cms, &p);
  return out;
}

// The signer's certificate: carried in the message, or else one of the profile's, matched by
// the signer identifier.
X509Ptr SignerCertificate(const Profile& profile, CMS_ContentInfo* cms) {
  // A message with no signers or with several is rejected.
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1)
    Fail(VCERT_E_BAD_MESSAGE, "a signed message must have exactly one signer");
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  // CMS_get1_certs may give null when the message carries no certificates, which the loop
  // condition covers.
  X509StackPtr carried(CMS_get1_certs(cms));
  for (int i = 0; carried && i < sk_X509_num(carried.get()); ++i) {
    X509* cert = sk_X509_value(carried.get(), i);
    if (CMS_SignerInfo_cert_cmp(signer, cert) == 0) return ShareCertificate(cert);
  }
  // Falls back to the profile's stores, using the same signer-identifier comparison as the carried
  // certificates.
  X509* known = profile.FindCertificate([signer](X509* cert) { return CMS_SignerInfo_cert_cmp(signer, cert) == 0; });
  if (known == nullptr) Fail(VCERT_E_SENDER_UNKNOWN, "the signer's certificate is neither in the message nor in the stores");
  return ShareCertificate(known);
}

// Checks the signature with the signer's certificate only; the certificate itself is judged
// by the profile afterwards, so that its failures get their own codes.
Bytes CheckSignature(CMS_ContentInfo* cms, X509* signer, std::optional<std::span<const uint8_t>> detached) {
  // The stack holds only the signer, so the verification cannot use any other certificate;
  // X509_up_ref gives the stack its own reference.
  X509StackPtr certs(sk_X509_new_null());
  if (!certs) FailOpenSsl(VCERT_E_NO_MEMORY, "verification");
  X509_up_ref(signer);
  sk_X509_push(certs.get(), signer);
  BioPtr data = detached ? MemoryBio(*detached) : nullptr;
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out) FailOpenSsl(VCERT_E_NO_MEMORY, "verification");
  // CMS_NO_SIGNER_CERT_VERIFY skips OpenSSL's chain building, and CMS_NOINTERN keeps the
  // certificates inside the message from being used. CMS_BINARY stops any text line-ending
  // translation.
  const unsigned flags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY | CMS_NOINTERN;
  if (CMS_verify(cms, certs.get(), nullptr, data.get(), out.get(), flags) != 1)
    FailOpenSsl(VCERT_E_BAD_SIGNATURE, "signature check");
  // For a detached signature the content is the caller's own data, so only attached messages
  // return the bytes written to out.
  return detached ? Bytes{} : BioBytes(out.get());
}

// Whether one of the message's recipient entries names the certificate.
bool IsRecipient(CMS_ContentInfo* cms, X509* cert) {
  // Key transport entries are compared directly with the certificate, and key agreement entries
  // are compared through each of their encrypted keys. Entries of any other type never match.
  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
  for (int i = 0; infos != nullptr && i < sk_CMS_RecipientInfo_num(infos); ++i) {
    CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
    switch (CMS_RecipientInfo_type(info)) {
      case CMS_RECIPINFO_TRANS:
        if (CMS_RecipientInfo_ktri_cert_cmp(info, cert) == 0) return true;
        break;
      case CMS_RECIPINFO_AGREE: {
        STACK_OF(CMS_RecipientEncryptedKey)* keys = CMS_RecipientInfo_kari_get0_reks(info);
        for (int k = 0; keys != nullptr && k < sk_CMS_RecipientEncryptedKey_num(keys); ++k)
          if (CMS_RecipientEncryptedKey_cert_cmp(sk_CMS_RecipientEncryptedKey_value(keys, k), cert) == 0) return true;
        break;
      }
      default:
        break;
    }
  }
  return false;
}

}  // namespace

Bytes SignData(const Profile& profile, std::span<const uint8_t> data, uint32_t flags) {
  const bool attached = (flags & VCERT_SIGN_ATTACHED) != 0;
  const bool detached = (flags & VCERT_SIGN_DETACHED) != 0;
  // Both bits set, or neither, are rejected: flags 0 fails, and so does ATTACHED|DETACHED.
  if (attached == detached) Fail(VCERT_E_INVALID_ARG, "signing needs exactly one of attached and detached");
  if (flags & VCERT_SIGN_TARGET) Fail(VCERT_E_NOT_SUPPORTED, "a separate signature target");
  // Runs after the specific checks, so that any bit outside the three known ones gets
  // VCERT_E_INVALID_ARG.
  if (flags & ~(VCERT_SIGN_ATTACHED | VCERT_SIGN_DETACHED | VCERT_SIGN_NO_CERT))
    Fail(VCERT_E_INVALID_ARG, "unknown signing flags");
  const Identity& signer = profile.Signer(Now());
  BioPtr in = MemoryBio(data);
  unsigned cms_flags = CMS_BINARY;
  if (detached) cms_flags |= CMS_DETACHED;
  // Without the certificate, receivers must already hold it; SignerCertificate then finds it in
  // the profile.
  if (flags & VCERT_SIGN_NO_CERT) cms_flags |= CMS_NOCERTS;
  CmsPtr cms(CMS_sign(signer.cert.get(), signer.key.get(), nullptr, in.get(), cms_flags));
  if (!cms) FailOpenSsl(VCERT_E_INTERNAL, "signing");
  return EncodeCms(cms.get());
}

Verified VerifySigned(const Profile& profile, std::span<const uint8_t> message,
                      std::optional<std::span<const uint8_t>> detached) {
  CmsPtr cms = ParseCms(message);
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) Fail(VCERT_E_BAD_MESSAGE, "not signed data");
  // The content is absent when either the pointer-to-pointer or the pointer it holds is null. Its
  // presence must be the opposite of a detached buffer being given.
  const bool carries_content = CMS_get0_content(cms.get()) != nullptr && *CMS_get0_content(cms.get()) != nullptr;
  if (carries_content == detached.has_value())
    Fail(VCERT_E_BAD_MESSAGE, detached ? "an attached signature was given as detached" : "a detached signature needs its data");
  Verified verified;
  verified.signer = SignerCertificate(profile, cms.get());
  // The signature is checked before the certificate, so a bad signature reports
  // VCERT_E_BAD_SIGNATURE even if the certificate would also fail.
  verified.content = CheckSignature(cms.get(), verified.signer.get(), detached);
  profile.Check(verified.signer.get(), kAllChecks, Purpose::kSign, Now());
  return verified;
}

Bytes EncryptData(const Profile& profile, std::span<const uint8_t> data, const std::vector<X509*>& recipients,
                  uint32_t flags) {
  if (flags & ~(VCERT_ENCRYPT_TO_SELF | VCERT_ENCRYPT_SIGNED)) Fail(VCERT_E_INVALID_ARG, "unknown encryption flags");
  const int64_t now = Now();
  X509StackPtr to(sk_X509_new_null());
  if (!to) FailOpenSsl(VCERT_E_NO_MEMORY, "encryption");
  for (X509* recipient : recipients) {
    // Recipients are checked only for validity time with the encryption purpose; chain and
    // revocation are not checked here.
    profile.Check(recipient, VCERT_CHECK_TIME, Purpose::kEncrypt, now);
    X509_up_ref(recipient);
    sk_X509_push(to.get(), recipient);
  }
  // The own identity is fetched only when one of the two flags needs it. Each dereference of self
  // below sits under one of those flags.
  const Identity* self = (flags & (VCERT_ENCRYPT_TO_SELF | VCERT_ENCRYPT_SIGNED)) ? &profile.Signer(now) : nullptr;
  if (flags & VCERT_ENCRYPT_TO_SELF) {
    X509_up_ref(self->cert.get());
    sk_X509_push(to.get(), self->cert.get());
  }
  // No recipients given and no VCERT_ENCRYPT_TO_SELF leaves the stack empty, which is rejected
  // here.
  if (sk_X509_num(to.get()) == 0) Fail(VCERT_E_NO_RECIPIENTS);

  // Signed inside in the compact form (no certificates, no attributes, signer named by key
  // identifier): the receiver knows the sender's certificate from its stores, and the message
  // stays small enough for the caller's block of the input size plus 1 KiB.
  Bytes inner;
  // With VCERT_ENCRYPT_SIGNED, content points into inner. This is why inner is declared outside
  // the if, so it outlives the CMS_encrypt call.
  std::span<const uint8_t> content = data;
  if (flags & VCERT_ENCRYPT_SIGNED) {
    BioPtr in = MemoryBio(data);
    CmsPtr signed_data(CMS_sign(self->cert.get(), self->key.get(), nullptr, in.get(),
                                CMS_BINARY | CMS_NOCERTS | CMS_NOATTR | CMS_USE_KEYID));
    if (!signed_data) FailOpenSsl(VCERT_E_INTERNAL, "signing inside");
    inner = EncodeCms(signed_data.get());
    content = inner;
  }
  BioPtr in = MemoryBio(content);
  // AES-256-GCM produces authEnvelopedData, and CMS_USE_KEYID names each recipient by its subject
  // key identifier.
  CmsPtr enveloped(CMS_encrypt(to.get(), in.get(), EVP_aes_256_gcm(), CMS_BINARY | CMS_USE_KEYID));
  if (!enveloped) FailOpenSsl(VCERT_E_INTERNAL, "encryption");
  return EncodeCms(enveloped.get());
}

Decrypted DecryptData(const Profile& profile, std::span<const uint8_t> message) {
  CmsPtr cms = ParseCms(message);
  const int type = OBJ_obj2nid(CMS_get0_type(cms.get()));
  // Both the authenticated and the plain enveloped types are accepted.
  if (type != NID_id_smime_ct_authEnvelopedData && type != NID_pkcs7_enveloped)
    Fail(VCERT_E_BAD_MESSAGE, "not enveloped data");

  const Identity* recipient = nullptr;
  // The first identity in profile.Own() order that the message names is used, even if later ones
  // are named too.
  for (const auto& identity : profile.Own()) {
    if (IsRecipient(cms.get(), identity.cert.get())) {
      recipient = &identity;
      break;
    }
  }
  if (recipient == nullptr) Fail(VCERT_E_NOT_RECIPIENT);
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out) FailOpenSsl(VCERT_E_NO_MEMORY, "decryption");
  // With the certificate given, only the recipient entry for it is tried.
  if (CMS_decrypt(cms.get(), recipient->key.get(), recipient->cert.get(), nullptr, out.get(), CMS_BINARY) != 1)
    FailOpenSsl(VCERT_E_DECRYPT, "decryption");
  // The decrypted bytes must themselves be a signed message; unsigned plaintext is never returned.
  const Bytes inner = BioBytes(out.get());

  const uint8_t* at = inner.data();
  CmsPtr signed_data(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(inner.size())));
  // Clears the OpenSSL errors left by a failed parse, so they do not stay queued on this thread
  // for later calls.
  ERR_clear_error();
  // A parse failure, trailing bytes, and a non-signed type are all reported as an unknown sender.
  if (!signed_data || at != inner.data() + inner.size() || OBJ_obj2nid(CMS_get0_type(signed_data.get())) != NID_pkcs7_signed)
    Fail(VCERT_E_SENDER_UNKNOWN, "the data carry no sender signature");
  Decrypted decrypted;
  // The compact inner form carries no certificates, so the sender normally comes from the
  // profile's stores.
  decrypted.sender = SignerCertificate(profile, signed_data.get());
  // The inner message is attached, so nullopt is passed and its content is returned.
  decrypted.content = CheckSignature(signed_data.get(), decrypted.sender.get(), std::nullopt);
  profile.Check(decrypted.sender.get(), kAllChecks, Purpose::kSign, Now());
  return decrypted;
}

}  // namespace zpki
