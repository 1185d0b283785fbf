/*
 * Runs the server's side of the crypto library: the server steps and traffic encryption of a
 * secure connection, plus checking of signed or encrypted client messages. Each call wraps its
 * input span as a library block without copying it and passes it through the provider's context.
 * CheckCryptoResult raises on a non-zero result. Any output the library allocates is copied into a
 * vector by Take, which wipes and releases the block.
 */
#include "crypto/validata_server.h"

#include "crypto/validata_error.h"

namespace grx {

namespace {

// Shares the span's memory, so the bytes must stay alive for the call; the size cast keeps every
// value that CheckSize lets through.
vcert1::CryptoBuffer View(std::span<const uint8_t> bytes) {
  return {static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
}

// Copies a library block into a vector and releases the block. The block is wiped first: it
// may hold a decrypted logon text, and the library does not clear heap blocks it frees.
std::vector<uint8_t> Take(TValidataCryptoProvider& provider, vcert1::CryptoBuffer& block) {
  auto* data = static_cast<uint8_t*>(block.data);
  std::vector<uint8_t> copy(data, data + block.size);
  volatile uint8_t* wipe = data;
  for (uint32_t i = 0; i < block.size; ++i) wipe[i] = 0;
  provider.FreeResult(block);
  return copy;
}

// Limits sizes to 0x7FFFFFFF, so a span of 0x80000000 bytes raises here instead of reaching View
// and the library.
void CheckSize(std::span<const uint8_t> bytes, const char* function_name) {
  if (bytes.size() > 0x7FFFFFFFu)
    throw EValidataError("block too large", 0xE0700002u, function_name);
}

}  // namespace

TValidataServerConnection::TValidataServerConnection(TValidataCryptoProvider& provider) : connection_(provider, false) {}

std::vector<uint8_t> TValidataServerConnection::ServerStep2(std::span<const uint8_t> step1) {
  CheckSize(step1, "VCERT_ServerStep2");
  const vcert1::CryptoBuffer in = View(step1);
  // Left as {0, nullptr}, so the library allocates the reply and Take must release it.
  vcert1::CryptoBuffer out;
  CheckCryptoResult(vcert1::Procs().ServerStep2(connection_.Provider().Context(), connection_.Handle(), &in, &out),
                    "VCERT_ServerStep2");
  return Take(connection_.Provider(), out);
}

std::vector<uint8_t> TValidataServerConnection::ServerStep4(std::span<const uint8_t> step3) {
  CheckSize(step3, "VCERT_ServerStep4");
  const vcert1::CryptoBuffer in = View(step3);
  vcert1::CryptoBuffer out;
  CheckCryptoResult(vcert1::Procs().ServerStep4(connection_.Provider().Context(), connection_.Handle(), &in, &out),
                    "VCERT_ServerStep4");
  return Take(connection_.Provider(), out);
}

std::unique_ptr<TValidataCertificate> TValidataServerConnection::ClientCertificate() {
  // A zeroed record of kCertRecordSize bytes, which the library fills with the client's
  // certificate when asked with control code 1.
  vcert1::CertRecord record{};
  CheckCryptoResult(vcert1::Procs().ConnectionCtrl(connection_.Provider().Context(), connection_.Handle(), 1,
                                                   record.data()),
                    "VCERT_ConnectionCtrl");
  return connection_.Provider().AdoptRecord(record.data());
}

bool TValidataServerConnection::Established() {
  uint32_t state = 0;
  CheckCryptoResult(vcert1::Procs().ConnectionCtrl(connection_.Provider().Context(), connection_.Handle(), 2, &state),
                    "VCERT_ConnectionCtrl");
  // Only a state of exactly 1 counts; any other value the library reports gives false.
  return state == 1;
}

std::vector<uint8_t> TValidataServerConnection::Encrypt(std::span<const uint8_t> plain) {
  CheckSize(plain, "VCERT_ConnectionEncrypt");
  // The connection's Encrypt gives a library block, which Take copies, wipes and releases.
  vcert1::CryptoBuffer out = connection_.Encrypt(View(plain));
  return Take(connection_.Provider(), out);
}

std::vector<uint8_t> TValidataServerConnection::Decrypt(std::span<const uint8_t> sealed) {
  CheckSize(sealed, "VCERT_ConnectionDecrypt");
  vcert1::CryptoBuffer out = connection_.Decrypt(View(sealed));
  return Take(connection_.Provider(), out);
}

VerifiedData VerifyAttached(TValidataCryptoProvider& provider, std::span<const uint8_t> message) {
  CheckSize(message, "VCERT_VerifyMem");
  // Flags and session are both zero; because the content output is non-null, the signed data comes
  // back as a library block.
  const vcert1::VerifyParams params{0, 0};
  const vcert1::CryptoBuffer in = View(message);
  vcert1::CryptoBuffer content;
  vcert1::CertRecord signer{};
  CheckCryptoResult(vcert1::Procs().VerifyMem(provider.Context(), &params, &in, nullptr, &content, signer.data()),
                    "VCERT_VerifyMem");
  VerifiedData verified;
  // The signer is adopted from the filled record before the content block is copied out.
  verified.signer = provider.AdoptRecord(signer.data());
  verified.content = Take(provider, content);
  return verified;
}

std::unique_ptr<TValidataCertificate> VerifyDetached(TValidataCryptoProvider& provider,
                                                     std::span<const uint8_t> data,
                                                     std::span<const uint8_t> signature) {
  CheckSize(data, "VCERT_VerifyMem");
  CheckSize(signature, "VCERT_VerifyMem");
  const vcert1::VerifyParams params{0, 0};
  // The signature is the main input and the data goes as the detached block; content is passed as
  // null, so no block comes back to release.
  const vcert1::CryptoBuffer in = View(signature);
  const vcert1::CryptoBuffer detached = View(data);
  vcert1::CertRecord signer{};
  CheckCryptoResult(vcert1::Procs().VerifyMem(provider.Context(), &params, &in, &detached, nullptr, signer.data()),
                    "VCERT_VerifyMem");
  return provider.AdoptRecord(signer.data());
}

DecryptedData DecryptForServer(TValidataCryptoProvider& provider, std::span<const uint8_t> message) {
  CheckSize(message, "VCERT_DecryptMem");
  vcert1::CryptoBuffer out;
  DecryptedData decrypted;
  // out starts as {0, nullptr}, so DecryptMem returns a library block; Take wipes the decrypted
  // text before releasing it.
  decrypted.sender = provider.DecryptMem(View(message), out);
  decrypted.content = Take(provider, out);
  return decrypted;
}

}  // namespace grx
