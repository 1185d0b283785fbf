// TValidataConnection: one side of a secure connection through the crypto library. The
// client side runs the handshake steps 1, 3 and 5 against the server's 2 and 4; then Encrypt
// and Decrypt protect each message.
//
// Outputs are library blocks, released with the provider's FreeResult. The provider must
// outlive the connection. Thread-safety: one session's thread.
#pragma once

#include "crypto/validata_certificate.h"
#include "crypto/validata_provider.h"
#include "crypto/vcert1.h"

namespace grx {

class TValidataConnection {
 public:
  // Raises EValidataError when the library cannot make the connection.
  TValidataConnection(TValidataCryptoProvider& provider, bool client_side);
  // Frees the library's connection; its result is ignored.
  ~TValidataConnection();
  TValidataConnection(const TValidataConnection&) = delete;
  TValidataConnection& operator=(const TValidataConnection&) = delete;

  // Step 1; server: the certificate the server must present, or null for any it trusts.
  vcert1::CryptoBuffer ClientStep1(const TValidataCertificate* server);
  // Step 3 from the server's whole step-2 reply (bytes after the step's data are ignored).
  vcert1::CryptoBuffer ClientStep3(const vcert1::CryptoBuffer& step2);
  void ClientStep5(const vcert1::CryptoBuffer& step4);

  vcert1::CryptoBuffer Encrypt(const vcert1::CryptoBuffer& input);
  vcert1::CryptoBuffer Decrypt(const vcert1::CryptoBuffer& input);
  void FreeResult(vcert1::CryptoBuffer& buffer) { provider_.FreeResult(buffer); }

  TValidataCryptoProvider& Provider() const { return provider_; }
  bool ClientSide() const { return client_side_; }
  vcert1::Handle Handle() const { return handle_; }

 private:
  void RequireClientSide(const char* function_name) const;

  TValidataCryptoProvider& provider_;
  bool client_side_;
  vcert1::Handle handle_ = 0;
};

}  // namespace grx
