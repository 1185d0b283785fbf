/*
 * Wraps one library connection handle, created for a provider's context, and drives the handshake
 * and message protection through the library's entry points. Each call passes the provider's
 * context and the handle, and turns any nonzero result into an EValidataError named after the
 * entry point. The three client steps first refuse a server-side connection with kClientSideOnly.
 */
#include "crypto/validata_connection.h"

#include "crypto/validata_error.h"
#include "platform/win1251.h"

namespace grx {

TValidataConnection::TValidataConnection(TValidataCryptoProvider& provider, bool client_side)
    : provider_(provider), client_side_(client_side) {
  // The library is loaded first, so a caller sees its load error rather than a call through a
  // missing entry point.
  CheckCryptoResult(vcert1::LoadCryptoLibrary(), "VCERT_CreateConnection");
  vcert1::Handle handle = 0;
  // The library takes 0 for a client and 1 for a server. The handle goes through a local variable,
  // so handle_ stays 0 unless the call succeeded.
  CheckCryptoResult(vcert1::Procs().CreateConnection(provider_.Context(), client_side ? 0 : 1, &handle),
                    "VCERT_CreateConnection");
  handle_ = handle;
}

TValidataConnection::~TValidataConnection() {
  // Zero means there is no library connection. The call uses the provider's context, so the
  // provider must still exist.
  if (handle_ != 0) vcert1::Procs().FreeConnection(provider_.Context(), handle_);
}

void TValidataConnection::RequireClientSide(const char* function_name) const {
  if (!client_side_)
    throw EValidataError(std::string("Функция может вызываться только на клиентской стороне"_w1251),
                         vcert1::kClientSideOnly, function_name);
}

vcert1::CryptoBuffer TValidataConnection::ClientStep1(const TValidataCertificate* server) {
  RequireClientSide("VCERT_ClientStep1");
  vcert1::CryptoBuffer out;
  // A null certificate is passed to the library as a null record.
  CheckCryptoResult(vcert1::Procs().ClientStep1(provider_.Context(), handle_,
                                                server != nullptr ? server->Record().data() : nullptr, &out),
                    "VCERT_ClientStep1");
  return out;
}

vcert1::CryptoBuffer TValidataConnection::ClientStep3(const vcert1::CryptoBuffer& step2) {
  RequireClientSide("VCERT_ClientStep3");
  vcert1::CryptoBuffer out;
  CheckCryptoResult(vcert1::Procs().ClientStep3(provider_.Context(), handle_, &step2, &out), "VCERT_ClientStep3");
  return out;
}

void TValidataConnection::ClientStep5(const vcert1::CryptoBuffer& step4) {
  RequireClientSide("VCERT_ClientStep5");
  CheckCryptoResult(vcert1::Procs().ClientStep5(provider_.Context(), handle_, &step4), "VCERT_ClientStep5");
}

// Unlike the handshake steps, Encrypt and Decrypt work on either side.
vcert1::CryptoBuffer TValidataConnection::Encrypt(const vcert1::CryptoBuffer& input) {
  vcert1::CryptoBuffer out;
  CheckCryptoResult(vcert1::Procs().ConnectionEncrypt(provider_.Context(), handle_, &input, &out),
                    "VCERT_ConnectionEncrypt");
  return out;
}

vcert1::CryptoBuffer TValidataConnection::Decrypt(const vcert1::CryptoBuffer& input) {
  vcert1::CryptoBuffer out;
  CheckCryptoResult(vcert1::Procs().ConnectionDecrypt(provider_.Context(), handle_, &input, &out),
                    "VCERT_ConnectionDecrypt");
  return out;
}

}  // namespace grx
