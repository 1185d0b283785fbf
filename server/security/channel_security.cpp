/*
 * Checks the requests of one connection before they reach the dispatcher, and seals its replies.
 * SetupStep drives the two-step secure connection of access points: StepOne creates the connection
 * and records the declared user, and StepThree finishes it and adopts the peer. Open decrypts,
 * inflates and verifies each request and fills its sender and signer. Logon, CheckDeclaredUser and
 * Authorize judge them against the peer, the declared user and the certificate a session is bound
 * to. Seal encrypts replies with the connection or the profile; connection_, established_ and
 * peer_ are set by the setup steps and read by Open, Logon and Seal.
 */
#include "security/channel_security.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "api/byte_reader.h"
#include "api/exchange.h"
#include "api/server_clock.h"
#include "crypto/validata_error.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/win1251.h"
#include "market/field_values.h"
#include "protocol/frame.h"

namespace qx {

namespace {

namespace type = message_type;
using grx::Format;

// The two fields below, server name and user id, make up the block.
constexpr std::size_t kIdentityBlock = 44;  // server name (32) and user identity (12)
constexpr std::size_t kServerNameBytes = 32;
constexpr std::size_t kUserIdBytes = 12;

Reply Refuse(uint32_t request_type, const std::string& text, bool end_connection) {
  // The reply code follows the request type, for example kLogonRefused for a logon; end_connection
  // makes the reply close the connection once sent.
  Reply reply = TextReply(RefusalCode(request_type), text);
  if (end_connection) reply.action = ReplyAction::kSendThenClose;
  return reply;
}

void Wipe(std::vector<uint8_t>& bytes) {
  // OPENSSL_cleanse overwrites the bytes so that a password does not stay in freed memory; clear
  // then empties the vector.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

// Bodies of these types are the ones wiped after decryption or verification.
bool CarriesSecret(uint32_t request_type) { return request_type == type::kLogon || request_type == type::kRelogon; }

// Authorize demands a signer for these types on a certificate-bound session.
bool IsTransaction(uint32_t request_type) {
  return request_type == type::kTransaction || request_type == type::kTransactionIp ||
         request_type == type::kSignedTransaction;
}

// The length of the four signed fields of a type-13 body (time stamp, client address, name,
// parameters); the detached signature follows them.
std::size_t SignedFieldsLength(std::span<const uint8_t> body) {
  grx::ByteReader in(body);
  // Skips the 16-byte time stamp, then reads the address integer and the two strings; the offset
  // reached is where the signature starts.
  in.Skip(16);
  in.ReadInt();
  in.ReadStr();
  in.ReadStr();
  return in.Offset();
}

std::string CutAtZero(std::span<const uint8_t> field) {
  // The text ends at the first zero byte, or covers the whole field when there is none.
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), end);
}

}  // namespace

uint32_t RefusalCode(uint32_t request_type) {
  switch (request_type) {
    case type::kLogon: return reply_code::kLogonRefused;
    case type::kRelogon: return reply_code::kRejected;
    default: return reply_code::kError;
  }
}

ChannelSecurity::ChannelSecurity(std::shared_ptr<ServerProfile> profile, ListenerKind kind)
    : profile_(std::move(profile)), kind_(kind) {}

ChannelSecurity::~ChannelSecurity() = default;

Reply ChannelSecurity::SetupStep(const Request& r, bool logged_on) {
  // Every refusal of a setup step ends the connection.
  if (kind_ != ListenerKind::kAccessPoint)
    return Refuse(r.type, std::string("Защищённое соединение устанавливается только с точкой доступа"_w1251), true);
  if (!profile_)
    return Refuse(r.type,
                  std::string("Защищённое соединение этим сервером не поддерживается: он запущен без профиля ключей"_w1251),
                  true);
  // Setup must come first: not after a logon, and its own messages must be neither signed nor
  // encrypted.
  if (logged_on || r.signed_body || r.encrypted)
    return Refuse(r.type, std::string("Защищённое соединение устанавливается в начале соединения"_w1251), true);
  try {
    // Type 14 goes to StepOne; any other type routed here is treated as step 3.
    return r.type == type::kSetupStep1 ? StepOne(r) : StepThree(r);
  } catch (const grx::EValidataError& e) {
    // A failed step drops the half-made connection, so a new step 1 can start; until one succeeds,
    // Open refuses encrypted requests.
    connection_.reset();
    established_ = false;
    peer_.reset();
    return Refuse(r.type, std::string("Не удалось установить защищённое соединение: "_w1251) + e.what(), true);
  }
}

Reply ChannelSecurity::StepOne(const Request& r) {
  // A second step 1 is refused while a connection exists.
  if (connection_)
    return Refuse(r.type, std::string("Защищённое соединение уже устанавливается"_w1251), true);
  // The check uses <=, so at least one byte of step-1 data must precede the identity block.
  if (r.body.size() <= kIdentityBlock)
    return Refuse(r.type, std::string("Нет данных первого шага защищённого соединения"_w1251), true);
  const std::span<const uint8_t> body(r.body);
  const auto identity = body.last(kIdentityBlock);
  // The user id is bytes 32 to 43 of the trailing block; "ABC" followed by zeros gives "ABC".
  declared_user_ = CutAtZero(identity.subspan(kServerNameBytes, kUserIdBytes));
  connection_ = profile_->NewConnection();
  // The step-1 data is the body without its trailing identity block.
  std::vector<uint8_t> reply = connection_->ServerStep2(body.first(body.size() - kIdentityBlock));
  // The client reads the server's clock from the last 16 bytes.
  uint8_t stamp[16];
  grx::EncodeTimeStamp(grx::platform::LocalNow(), stamp);
  reply.insert(reply.end(), stamp, stamp + sizeof stamp);
  return Reply{reply_code::kData, std::move(reply), ReplyAction::kSend, nullptr};
}

Reply ChannelSecurity::StepThree(const Request& r) {
  // Step 3 needs step 1 done and the connection not yet established.
  if (!connection_ || established_)
    return Refuse(r.type, std::string("Нарушен порядок шагов защищённого соединения"_w1251), true);
  std::vector<uint8_t> reply = connection_->ServerStep4(r.body);
  peer_ = profile_->Adopt(connection_->ClientCertificate());
  // established_ is set only after ServerStep4 and Adopt return; if either throws, SetupStep's
  // catch clears the state.
  established_ = true;
  return Reply{reply_code::kData, std::move(reply), ReplyAction::kSend, nullptr};
}

std::optional<Reply> ChannelSecurity::Open(Request& r) {
  const bool signed_transaction = r.type == type::kSignedTransaction;
  // Type 13 is verified even without flags; any other unflagged request passes through unchanged.
  if (!r.encrypted && !r.signed_body && !signed_transaction) {
    // Once the connection is secure nothing travels in clear beside it.
    if (established_ && !r.body.empty())
      return Refuse(r.type, std::string("Сообщение должно быть зашифровано защищённым соединением"_w1251), true);
    return std::nullopt;
  }
  // Refusals for a missing profile keep the connection open.
  if (!profile_)
    return Refuse(r.type,
                  std::string("Сервер запущен без профиля ключей: зашифрованные и подписанные сообщения не "
                              "принимаются"_w1251),
                  false);
  const bool secret = CarriesSecret(r.type);
  // Access points decrypt through the secure connection; plain listeners decrypt with the
  // profile's certificate.
  const bool secure = kind_ == ListenerKind::kAccessPoint;
  if (r.encrypted) {
    if (secure && !established_)
      return Refuse(r.type, std::string("Защищённое соединение не установлено"_w1251), true);
    std::vector<uint8_t> plain;
    try {
      if (secure) {
        plain = connection_->Decrypt(r.body);
        // Every message through the secure connection is attributed to the peer adopted in step 3.
        r.sender = peer_;
      } else {
        ServerProfile::Opened opened = profile_->Decrypt(std::move(r.body));
        plain = std::move(opened.content);
        // The profile yields both the content and the certificate it was encrypted with.
        r.sender = std::move(opened.peer);
      }
    } catch (const grx::EValidataError& e) {
      // A secure connection that lost a message is out of step for good.
      return Refuse(r.type, std::string("Сообщение не удалось расшифровать: "_w1251) + e.what(), secure);
    }
    // A decrypted size equal to the declared uncompressed size means it was never compressed; with
    // 500 declared and 180 decrypted, the body is expanded.
    if (plain.size() == r.uncompressed) {
      r.body = std::move(plain);
    } else {
      // Compressed before it was encrypted.
      RequestHeader header;
      header.type = r.type;
      header.length = static_cast<uint32_t>(plain.size());
      header.uncompressed = r.uncompressed;
      try {
        r.body = ExpandRequest(header, plain).body;
        // Only the intermediate copy is wiped; the expanded body lives on in r.body.
        if (secret) Wipe(plain);
      } catch (const EFrameError& e) {
        if (secret) Wipe(plain);
        // This refusal ends the connection only on a secure connection.
        return Refuse(r.type, std::string("Неверное тело сообщения: "_w1251) + e.what(), secure);
      }
    }
  }
  try {
    if (r.signed_body) {
      ServerProfile::Opened verified = profile_->VerifyAttached(r.body);
      // For a logon, the signed wrapper is wiped before the extracted content replaces it.
      if (secret) Wipe(r.body);
      r.body = std::move(verified.content);
      r.signer = std::move(verified.peer);
    } else if (signed_transaction) {
      const std::size_t fields = SignedFieldsLength(r.body);
      const std::span<const uint8_t> body(r.body);
      // Fields that reach the end of the body leave no detached signature.
      if (fields == body.size())
        return Refuse(r.type, std::string("Транзакция без подписи"_w1251), false);
      // The signed fields are verified against the rest of the body as the signature.
      r.signer = profile_->VerifyDetached(body.first(fields), body.subspan(fields));
    }
  } catch (const grx::EValidataError& e) {
    // A failed signature never ends the connection.
    return Refuse(r.type, std::string("Подпись сообщения не прошла проверку: "_w1251) + e.what(), false);
  }
  // When a request is both encrypted and signed, both must come from the same certificate.
  if (r.sender && r.signer && !r.sender->SameAs(*r.signer))
    return Refuse(r.type,
                  Format("Сообщение подписано сертификатом \"%s\", а зашифровано сертификатом \"%s\""_w1251.data(),
                         r.signer->Name().c_str(), r.sender->Name().c_str()),
                  false);
  return std::nullopt;
}

ChannelSecurity::LogonIdentity ChannelSecurity::Logon(const Request& r) const {
  LogonIdentity identity;
  // On an access point the binding certificate is the signer when there is one, otherwise the
  // peer; a signer different from the peer refuses the logon and closes.
  if (kind_ == ListenerKind::kAccessPoint) {
    if (peer_ && r.signer && !peer_->SameAs(*r.signer)) {
      identity.refusal = Refuse(r.type,
                                Format("Вход подписан сертификатом \"%s\", а соединение установлено с сертификатом \"%s\""_w1251.data(),
                                       r.signer->Name().c_str(), peer_->Name().c_str()),
                                true);
      return identity;
    }
    identity.certificate = r.signer ? r.signer : peer_;
    return identity;
  }
  // Plain: the version, then the text of the client's certificate when it has one.
  grx::ByteReader in(r.body);
  // The version integer is read only to reach the optional certificate name; the name is read only
  // when at least its 4-byte length remains.
  in.ReadInt();
  const std::string named = in.Left() >= 4 ? in.ReadStr() : std::string();
  // Without encryption no certificate is bound; naming one in that case is refused.
  if (!r.sender) {
    if (!named.empty())
      identity.refusal = Refuse(
          r.type,
          Format("Вход с сертификатом \"%s\" должен быть зашифрован для сертификата сервера"_w1251.data(), named.c_str()),
          false);
    return identity;
  }
  // An unnamed logon accepts the encrypting certificate as its identity.
  if (!named.empty() && named != r.sender->Name()) {
    identity.refusal =
        Refuse(r.type,
               Format("Вход назван сертификатом \"%s\", а зашифрован сертификатом \"%s\""_w1251.data(), named.c_str(),
                      r.sender->Name().c_str()),
               false);
    return identity;
  }
  // On plain listeners only the encrypting certificate binds the session; the signer does not.
  identity.certificate = r.sender;
  return identity;
}

std::optional<Reply> ChannelSecurity::CheckDeclaredUser(uint32_t request_type, std::string_view user_id) const {
  // With no declared user any logon passes; otherwise the trimmed declared name is compared with
  // the first 12 characters of the logon's user id.
  if (declared_user_.empty() || SameName(TrimBlanks(declared_user_), user_id.substr(0, kUserIdBytes)))
    return std::nullopt;
  return Refuse(request_type,
                Format("Защищённое соединение установлено для пользователя %s, а вход выполняет %s"_w1251.data(),
                       declared_user_.c_str(), std::string(user_id).c_str()),
                true);
}

std::optional<Reply> ChannelSecurity::Authorize(const RequestOrigin& r, const PeerCertificatePtr& bound) const {
  // A session without a certificate accepts any request.
  if (!bound) return std::nullopt;
  // The plain relogon is the one body that travels in clear: it only names the session.
  const bool clear_allowed = r.type == type::kRelogon && kind_ == ListenerKind::kPlain;
  const std::string& name = bound->Name();
  // The checks run in order: a clear body, a different encrypter, a different signer, an unsigned
  // transaction; requests without a body pass the first.
  if (r.has_body && !r.sender && !clear_allowed)
    return Refuse(r.type,
                  Format("Сеанс открыт с сертификатом \"%s\": его сообщения должны быть зашифрованы"_w1251.data(),
                         name.c_str()),
                  false);
  if (r.sender && !r.sender->SameAs(*bound))
    return Refuse(r.type,
                  Format("Сообщение зашифровано сертификатом \"%s\", а сеанс открыт с сертификатом \"%s\""_w1251.data(),
                         r.sender->Name().c_str(), name.c_str()),
                  false);
  if (r.signer && !r.signer->SameAs(*bound))
    return Refuse(r.type,
                  Format("Сообщение подписано сертификатом \"%s\", а сеанс открыт с сертификатом \"%s\""_w1251.data(),
                         r.signer->Name().c_str(), name.c_str()),
                  false);
  if (IsTransaction(r.type) && !r.signer)
    return Refuse(r.type,
                  Format("Сеанс открыт с сертификатом \"%s\": его транзакции должны быть подписаны"_w1251.data(),
                         name.c_str()),
                  false);
  return std::nullopt;
}

void ChannelSecurity::Seal(Reply& reply, const PeerCertificatePtr& recipient) {
  // Empty bodies and replies already sealed are left as they are.
  if (reply.body.empty() || reply.sealed) return;
  const bool secure = kind_ == ListenerKind::kAccessPoint;
  // With no established connection, or on plain listeners with no recipient or profile, the reply
  // goes back unencrypted.
  if (secure ? !established_ : (!recipient || !profile_)) return;
  std::vector<uint8_t> compressed;
  // uncompressed below records the original size, so the client can tell compression from equal
  // sizes, as Open does.
  const bool packed = grx::CompressIfWorthIt(reply.body, compressed);
  const std::vector<uint8_t>& plain = packed ? compressed : reply.body;
  Reply::Sealed sealed;
  sealed.uncompressed = static_cast<uint32_t>(reply.body.size());
  std::vector<uint8_t> body;
  if (secure) {
    body = connection_->Encrypt(plain);
    // The secure connection flags the type word, while plain encryption flags the length word.
    sealed.type_flags = grx::kEncryptedFlag;
  } else {
    body = profile_->EncryptFor(*recipient, plain);
    sealed.length_flags = grx::kEncryptedFlag;
  }
  reply.body = std::move(body);
  reply.sealed = sealed;
}

}  // namespace qx
