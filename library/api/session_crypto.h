// What the exchange asks of the session's crypto objects: whether and how bodies are
// encrypted and decrypted, and how crypto failures are told apart and worded.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "api/connection.h"

namespace grx {

// A non-empty body is encrypted when the session has a provider and a server certificate or a
// secure connection.
bool ShouldEncrypt(const TConnection& session);
void EncryptBody(TConnection& session, std::span<const uint8_t> body, std::vector<uint8_t>& out);
// Raises a crypto error when the session cannot decrypt.
void DecryptBody(TConnection& session, std::span<const uint8_t> body, std::vector<uint8_t>& out);

// Replaces the request body by the provider's signed message that carries it.
void SignRequest(TConnection& session);

// Signs, compresses (by the exchange's rule) and encrypts a builder's body in place.
struct SealResult {
  uint32_t flags;
  uint32_t uncompressed;
};
SealResult SealRequest(TConnection& session, TOutStream& builder);

// Signs a transaction body into at most 2048 bytes: attached (access point) or detached.
void SignTransaction(TConnection& session, std::span<const uint8_t> body, bool detached, std::vector<uint8_t>& out);

// The text of the session certificate, sent with the plain logon.
std::string SessionCertificateText(TConnection& session);

bool IsCryptoError(const std::exception& e);
// "%s [%s: 0x%x]" for the crypto layer's errors, the plain message otherwise.
std::string CryptoErrorLogText(const std::exception& e);

}  // namespace grx
