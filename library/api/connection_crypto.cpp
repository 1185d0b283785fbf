// The session's crypto seams. Profiles, signing, encryption and the secure connection are not
// built into this library yet, so every session takes the plain paths; a parameter string
// that asks for a profile is refused at open time instead of being sent in the clear.
#include "api/connection.h"
#include "api/crypto_unavailable.h"
#include "platform/format.h"

namespace grx {

bool TConnection::HasProvider() const { return false; }

bool TConnection::HasSecureConnection() const { return false; }

void TConnection::OpenCryptoProfile() {
  LogFmt("- loading validata profile \"%s\"", profile_name.c_str());
  throw ECryptoUnavailable(Format("Cannot load profile \"%s\": this build has no crypto library support",
                                  profile_name.c_str()));
}

bool TConnection::SetupSecureChannel() { return false; }

void TConnection::FreeCrypto() {}

}  // namespace grx

#include "api/session_crypto.h"
#include "platform/win1251.h"

namespace grx {

bool ShouldEncrypt(const TConnection& session) {
  return session.HasProvider() && (!session.server_cert.empty() || session.HasSecureConnection());
}

void EncryptBody(TConnection&, std::span<const uint8_t>, std::vector<uint8_t>&) {
  throw ECryptoUnavailable("Cannot encrypt: this build has no crypto library support");
}

void DecryptBody(TConnection& session, std::span<const uint8_t>, std::vector<uint8_t>&) {
  if (!session.HasProvider())
    throw ECryptoUnavailable(std::string("Невозможно расшифровать данные - криптопровайдер не найден"_w1251));
  throw ECryptoUnavailable(std::string("Невозможно расшифровать данные - защищенное соединение не установлено"_w1251));
}

void SignRequest(TConnection&) { throw ECryptoUnavailable("Cannot sign: this build has no crypto library support"); }

SealResult SealRequest(TConnection&, TOutStream&) {
  throw ECryptoUnavailable("Cannot seal: this build has no crypto library support");
}

void SignTransaction(TConnection&, std::span<const uint8_t>, bool, std::vector<uint8_t>&) {
  throw ECryptoUnavailable("Cannot sign: this build has no crypto library support");
}

std::string SessionCertificateText(TConnection&) {
  throw ECryptoUnavailable("No session certificate: this build has no crypto library support");
}

bool IsCryptoError(const std::exception& e) { return dynamic_cast<const ECryptoUnavailable*>(&e) != nullptr; }

std::string CryptoErrorLogText(const std::exception& e) { return e.what(); }

}  // namespace grx
