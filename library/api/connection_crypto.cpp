// The session's use of the crypto layer: loading the profile, the secure connection of
// access-point sessions, encryption and decryption of bodies, and signing.
#include <algorithm>
#include <cstring>

#include "api/connection.h"
#include "api/exchange.h"
#include "api/server_clock.h"
#include "api/session_crypto.h"
#include "coding/gzlib.h"
#include "crypto/validata_certificate.h"
#include "crypto/validata_connection.h"
#include "crypto/validata_error.h"
#include "crypto/validata_provider.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace grx {

namespace {

// Passed unchanged to CreateLocal when the profile is loaded.
constexpr uint32_t kProviderFlags = 12;
// Fixed capacity handed to SignMem by SignTransaction; the block is then cut to the size the
// library reports.
constexpr std::size_t kTransactionSignatureBlock = 2048;
// Room added to the body size for certificate-based encryption. Example: a 300-byte body gets a
// 1324-byte block, which is then shrunk to the written size.
constexpr std::size_t kEncryptionOverhead = 1024;

// Wraps the caller's bytes without copying them. The pointer loses its const only to fit the
// buffer struct, and the size is narrowed to 32 bits.
vcert1::CryptoBuffer InputOf(std::span<const uint8_t> bytes) {
  return vcert1::CryptoBuffer{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
}

// A view into library-owned memory, valid only until the owning LibraryOutput frees it. Callers
// copy the bytes out before that scope ends.
std::span<const uint8_t> BytesOf(const vcert1::CryptoBuffer& buffer) {
  return {static_cast<const uint8_t*>(buffer.data), buffer.size};
}

// A library-allocated output, released however the caller leaves.
class LibraryOutput {
 public:
  explicit LibraryOutput(TValidataCryptoProvider& provider) : provider_(provider) {}
  // Exceptions are swallowed because this destructor also runs while an exception is unwinding the
  // stack, where a second throw would terminate the process.
  ~LibraryOutput() {
    try {
      provider_.FreeResult(buffer);
    } catch (...) {
    }
  }
  // Copies are deleted so that each library buffer is freed exactly once.
  LibraryOutput(const LibraryOutput&) = delete;
  LibraryOutput& operator=(const LibraryOutput&) = delete;

  vcert1::CryptoBuffer buffer;

 private:
  TValidataCryptoProvider& provider_;
};

// The step data of the set-up exchange as the library wants it.
void SendStep(TConnection& session, uint32_t type, const vcert1::CryptoBuffer& data, std::vector<uint8_t>& reply,
              bool& ok) {
  ok = SendSetupMessage(session, type, BytesOf(data), reply);
}

// The error code is 0, so IsCryptoError still recognises the exception and Exchange reports -20.
// The log text then ends in "0x0".
[[noreturn]] void RaiseCryptoError(std::string_view message, const char* function) {
  throw EValidataError(std::string(message), 0, function);
}

}  // namespace

bool TConnection::HasProvider() const { return provider != nullptr; }

bool TConnection::HasSecureConnection() const { return secure_connection != nullptr; }

// Only TCP sessions look up recipient certificates. The search uses the configured server
// certificate name and the first text of the session certificate, or an empty string when that
// list is empty.
void TConnection::OpenCryptoProfile() {
  LogFmt("- loading validata profile \"%s\"", profile_name.c_str());
  provider = TValidataCryptoProvider::CreateLocal(profile_name, kProviderFlags);
  Log("- validata profile loaded");
  if (kind != ConnectionKind::kTcp) return;
  LogFmt("- looking for certificate \"%s\"", server_cert.c_str());
  const std::vector<std::string> names = provider->SessionCertificate()->TextList();
  provider->FindAllCertificates(server_certs, {2, 10}, {server_cert, names.empty() ? std::string() : names[0]}, true,
                                false, false);
  Log("- certificate found");
}

// Four-step handshake: the library's step 1 goes out as type 14 and its reply is step 2; step 3,
// made from step 2, goes out as type 15 and its reply feeds step 5. A false result leaves either
// this preset text, the server's error string or the exception text in server_error_text.
bool TConnection::SetupSecureChannel() {
  server_error_text = std::string("Не удается установить защищенный сеанс связи с сервером"_w1251);
  try {
    Log("  - creating secure client connection");
    secure_connection = std::make_unique<TValidataConnection>(*provider, true);
    Log("  - secure client connection created");

    Log("  - generating step 1 data");
    LibraryOutput step1(*provider);
    step1.buffer = secure_connection->ClientStep1(nullptr);
    LogFmt("  - %d bytes of step 1 data generated", static_cast<int>(step1.buffer.size));
    std::vector<uint8_t> step2;
    bool ok = false;
    SendStep(*this, kMsgSetupStep1, step1.buffer, step2, ok);
    if (!ok) return false;

    // A reply of 16 bytes or fewer cannot hold both the server time and step data. The thrown
    // error is caught below and gives false.
    if (step2.size() <= 16) RaiseCryptoError("Невозможно узнать время сервера"_w1251, "SetupSecureChannel");
    // The server time travels as the last 16 bytes of the step 2 reply. ClientStep3 is still given
    // the whole reply, time included.
    std::memcpy(server_time, step2.data() + step2.size() - 16, 16);
    try {
      // Any failure here is raised again as a crypto error whose message is extended with the
      // original text.
      MeasureTimeDiff(*this);
    } catch (const std::exception& e) {
      RaiseCryptoError(std::string("Невозможно узнать время сервера: "_w1251) + e.what(), "SetupSecureChannel");
    }

    LogFmt("  - generating step 3 data from %d bytes", static_cast<int>(step2.size()));
    LibraryOutput step3(*provider);
    step3.buffer = secure_connection->ClientStep3(InputOf(step2));
    LogFmt("  - %d bytes of step 3 generated", static_cast<int>(step3.buffer.size));
    std::vector<uint8_t> step4;
    SendStep(*this, kMsgSetupStep3, step3.buffer, step4, ok);
    if (!ok) return false;
    LogFmt("  - generating step 5 data from %d bytes", static_cast<int>(step4.size()));
    secure_connection->ClientStep5(InputOf(step4));
    Log("  - secure connection initialized");
    return true;
  } catch (const std::exception& e) {
    server_error_text = e.what();
    LogFmt("  - failed to initialize secure connection: \"%s\"", e.what());
    return false;
  }
}

// The connection is released before the provider it was built from.
void TConnection::FreeCrypto() {
  secure_connection.reset();
  // The recipients belong to the provider that found them; a reopened session finds them
  // anew with its new provider.
  server_certs.reset();
  provider.reset();
}

// Example: an access-point session with a provider but no secure connection and no server
// certificate name sends its bodies unencrypted.
bool ShouldEncrypt(const TConnection& session) {
  return session.HasProvider() && (!session.server_cert.empty() || session.HasSecureConnection());
}

// With a secure connection, the library allocates the output. Otherwise it writes into a block
// sized body + 1024, which is then trimmed to the reported size.
void EncryptBody(TConnection& session, std::span<const uint8_t> body, std::vector<uint8_t>& out) {
  if (session.secure_connection) {
    LibraryOutput sealed(*session.provider);
    sealed.buffer = session.secure_connection->Encrypt(InputOf(body));
    const auto bytes = BytesOf(sealed.buffer);
    out.assign(bytes.begin(), bytes.end());
    return;
  }
  out.assign(body.size() + kEncryptionOverhead, 0);
  vcert1::CryptoBuffer output{static_cast<uint32_t>(out.size()), out.data()};
  session.provider->EncryptMem(false, InputOf(body), output, session.server_certs.get());
  out.resize(output.size);
}

void DecryptBody(TConnection& session, std::span<const uint8_t> body, std::vector<uint8_t>& out) {
  if (!session.provider)
    RaiseCryptoError("Невозможно расшифровать данные - криптопровайдер не найден"_w1251, "Exchange");
  // Access points decrypt only through the secure connection; other kinds decrypt with the
  // provider.
  if (session.IsAccessPoint()) {
    if (!session.secure_connection)
      RaiseCryptoError("Невозможно расшифровать данные - защищенное соединение не установлено"_w1251, "Exchange");
    LibraryOutput plain(*session.provider);
    plain.buffer = session.secure_connection->Decrypt(InputOf(body));
    // Output larger than the input is rejected as a crypto error before anything is copied into
    // out.
    if (plain.buffer.size > body.size()) RaiseCryptoError("Decrypt() produced too much output", "Exchange");
    const auto bytes = BytesOf(plain.buffer);
    out.assign(bytes.begin(), bytes.end());
    return;
  }
  // In place: the output block is the input block; the sender's certificate is not kept.
  out.assign(body.begin(), body.end());
  // Input and output describe the same memory, so the plain text overwrites the copy of the body.
  vcert1::CryptoBuffer output{static_cast<uint32_t>(out.size()), out.data()};
  session.provider->DecryptMem(InputOf(out), output);
  out.resize(output.size);
}

void SignRequest(TConnection& session) {
  LibraryOutput signed_message(*session.provider);
  session.provider->SignMem(true, InputOf(session.request.Body()), signed_message.buffer, false, nullptr, false);
  session.request.Assign(BytesOf(signed_message.buffer));
}

// Sign first, record the signed size as the uncompressed length, compress, then encrypt. The
// receiver then undoes them in reverse. The flags always include the signed bit, and the encrypted
// bit only when a secure connection exists.
SealResult SealRequest(TConnection& session, TOutStream& builder) {
  SealResult result{kSignedFlag, 0};
  {
    LibraryOutput signed_message(*session.provider);
    session.provider->SignMem(true, InputOf(builder.Body()), signed_message.buffer, false, nullptr, false);
    builder.Assign(BytesOf(signed_message.buffer));
  }
  result.uncompressed = static_cast<uint32_t>(builder.Position());
  std::vector<uint8_t> compressed;
  if (CompressIfWorthIt(builder.Body(), compressed)) builder.Assign(compressed);
  if (session.secure_connection) {
    LibraryOutput sealed(*session.provider);
    sealed.buffer = session.secure_connection->Encrypt(InputOf(builder.Body()));
    builder.Assign(BytesOf(sealed.buffer));
    result.flags |= kEncryptedFlag;
  }
  return result;
}

// The detached flag is passed twice: inverted as the first argument and as it stands as the
// fourth.
void SignTransaction(TConnection& session, std::span<const uint8_t> body, bool detached, std::vector<uint8_t>& out) {
  out.assign(kTransactionSignatureBlock, 0);
  vcert1::CryptoBuffer output{static_cast<uint32_t>(out.size()), out.data()};
  session.provider->SignMem(!detached, InputOf(body), output, detached, nullptr, false);
  out.resize(output.size);
}

std::string SessionCertificateText(TConnection& session) { return session.provider->SessionCertificate()->Text(); }

bool IsCryptoError(const std::exception& e) { return dynamic_cast<const EValidataError*>(&e) != nullptr; }

// Example: an error raised by RaiseCryptoError in SetupSecureChannel logs as "<message>
// [SetupSecureChannel: 0x0]".
std::string CryptoErrorLogText(const std::exception& e) {
  if (const auto* crypto = dynamic_cast<const EValidataError*>(&e))
    return Format("%s [%s: 0x%x]", crypto->what(), crypto->FunctionName().c_str(), crypto->ErrorCode());
  return e.what();
}

}  // namespace grx
