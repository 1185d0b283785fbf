// Entry points: signing, verification, encryption and decryption of memory blocks.
#include "cert_record.h"
#include "cms_ops.h"
#include "entry_common.h"
#include "handles.h"

using namespace zpki;

extern "C" {

// The separate target is refused in two ways: a non-null target block or the VCERT_SIGN_TARGET
// flag. Either one fails with VCERT_E_NOT_SUPPORTED before the input is read. The output is
// checked before SignData runs, so an output that can never receive bytes fails without any
// signing work.
VCERT_RESULT VCERT_SignMem(VCERT_HANDLE ctx, const VCERT_SignParams* params, const VCERT_Buffer* in,
                           VCERT_Buffer* target, VCERT_Buffer* out) {
  return Guard([&] {
    const auto context = GetContext(ctx);
    const VCERT_SignParams& p = Required(params, "signing parameters");
    if (target != nullptr || (p.flags & VCERT_SIGN_TARGET)) Fail(VCERT_E_NOT_SUPPORTED, "a separate signature target");
    const auto data = InputOf(in);
    CheckOutput(out);
    Deliver(SignData(*context->profile, data, p.flags), out);
  });
}

VCERT_RESULT VCERT_VerifyMem(VCERT_HANDLE ctx, const VCERT_VerifyParams* params, const VCERT_Buffer* in,
                             const VCERT_Buffer* detached, VCERT_Buffer* content, VCERT_CertRecord* signer) {
  return Guard([&] {
    const auto context = GetContext(ctx);
    // Only the presence of the parameters is checked. None of their fields is read here.
    Required(params, "verification parameters");
    const auto message = InputOf(in);
    std::optional<std::span<const uint8_t>> data;
    if (detached != nullptr) data = InputOf(detached);
    if (content != nullptr) CheckOutput(content);
    // With a detached block, the message is verified against those bytes. Without one, data stays
    // empty and the content comes from the message itself.
    Verified verified = VerifySigned(*context->profile, message, data);
    // Content is written only for messages without detached data. When detached data is given, a
    // content block is checked but never written.
    if (content != nullptr && !detached) Deliver(verified.content, content);
    // The signer's certificate comes from the message and not from a store, so its record gets
    // StoreOrigin::kNone and index 0. The record is filled after the content was delivered.
    if (signer != nullptr) FillRecord(verified.signer.get(), StoreOrigin::kNone, 0, signer->bytes);
  });
}

VCERT_RESULT VCERT_EncryptMem(VCERT_HANDLE ctx, const VCERT_EncryptParams* params, const VCERT_Buffer* in,
                              VCERT_Buffer* out) {
  return Guard([&] {
    const auto context = GetContext(ctx);
    const VCERT_EncryptParams& p = Required(params, "encryption parameters");
    const auto data = InputOf(in);
    CheckOutput(out);
    // A zero count with a null list passes, so EncryptData then receives an empty recipient list.
    if (p.count > 0 && p.recipients == nullptr) Fail(VCERT_E_INVALID_ARG, "no recipient records");
    // owners keeps each parsed certificate alive until EncryptData returns, and recipients borrows
    // raw pointers into it. For example, count 2 yields two owners and two pointers, in the same
    // order.
    std::vector<X509Ptr> owners;
    std::vector<X509*> recipients;
    for (uint32_t i = 0; i < p.count; ++i) {
      owners.push_back(CertificateOfRecord(p.recipients[i].bytes));
      recipients.push_back(owners.back().get());
    }
    Deliver(EncryptData(*context->profile, data, recipients, p.flags), out);
  });
}

VCERT_RESULT VCERT_DecryptMem(VCERT_HANDLE ctx, const VCERT_DecryptParams* params, const VCERT_Buffer* in,
                              VCERT_Buffer* out, VCERT_CertRecord* sender) {
  return Guard([&] {
    const auto context = GetContext(ctx);
    Required(params, "decryption parameters");
    const auto message = InputOf(in);
    CheckOutput(out);
    Decrypted decrypted = DecryptData(*context->profile, message);
    // The sender's record first: if it fails, the caller's block still holds the input.
    VCERT_CertRecord record{};
    if (sender != nullptr) FillRecord(decrypted.sender.get(), StoreOrigin::kNone, 0, record.bytes);
    try {
      Deliver(decrypted.content, out);
    } catch (...) {
      ReleaseRecord(record.bytes);
      throw;
    }
    if (sender != nullptr) *sender = record;
  });
}

}  // extern "C"
