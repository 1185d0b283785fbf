// The server's side of the crypto layer, for the demo trading server: the server steps of the
// secure connection, and checking what clients signed or encrypted. Built on the same
// provider (opened on the server's own profile) and binding as the client classes.
//
// Results are copied into std::vector, so no library block escapes. Thread-safety: a
// server connection belongs to one session's thread; the free functions may run on several
// threads with one provider as long as its certificate list is not built at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "crypto/validata_certificate.h"
#include "crypto/validata_connection.h"
#include "crypto/validata_provider.h"

namespace grx {

class TValidataServerConnection {
 public:
  // Raises EValidataError.
  explicit TValidataServerConnection(TValidataCryptoProvider& provider);

  // Step 2 from the client's step-1 data (bytes after the step's data, such as the session's
  // identity block, are ignored).
  std::vector<uint8_t> ServerStep2(std::span<const uint8_t> step1);
  // Step 4 from step 3; the client is authenticated when it returns.
  std::vector<uint8_t> ServerStep4(std::span<const uint8_t> step3);
  // The authenticated client's certificate (after ServerStep4).
  std::unique_ptr<TValidataCertificate> ClientCertificate();
  bool Established();

  std::vector<uint8_t> Encrypt(std::span<const uint8_t> plain);
  std::vector<uint8_t> Decrypt(std::span<const uint8_t> sealed);

 private:
  TValidataConnection connection_;
};

struct VerifiedData {
  std::vector<uint8_t> content;  // the signed data of an attached signature
  std::unique_ptr<TValidataCertificate> signer;
};

// A signed message that carries its data (the signed logon and access-point transactions).
VerifiedData VerifyAttached(TValidataCryptoProvider& provider, std::span<const uint8_t> message);

// A detached signature of data (the transactions of other sessions, type 13).
std::unique_ptr<TValidataCertificate> VerifyDetached(TValidataCryptoProvider& provider,
                                                     std::span<const uint8_t> data,
                                                     std::span<const uint8_t> signature);

// A body encrypted for the server's certificate, and its verified sender.
struct DecryptedData {
  std::vector<uint8_t> content;
  std::unique_ptr<TValidataCertificate> sender;
};
DecryptedData DecryptForServer(TValidataCryptoProvider& provider, std::span<const uint8_t> message);

}  // namespace grx
