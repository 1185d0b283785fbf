// Requests and replies as the session layer sees them: a message type with its (inflated)
// body, and a reply code with its body and what the connection does after it. The reply
// codes and the kinds of listener.
// Plain values; thread-safe as any value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qx {

class ServerSession;
class PeerCertificate;

// The kind of a listener fixes how bodies are laid out on its connections.
enum class ListenerKind : uint8_t { kPlain = 1, kAccessPoint = 3 };

const char* ListenerKindName(ListenerKind kind);  // "tcp", "ap"

namespace reply_code {
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kSetupFailed = 251;   // logon: the client reports "error setting up the connection"
inline constexpr uint32_t kRejected = 252;      // logon, relogon: "connection request rejected"
inline constexpr uint32_t kLogonRefused = 253;  // logon: "logon refused by the server"
// Success of structure and refresh requests; a rejected transaction or download.
inline constexpr uint32_t kData = 254;
inline constexpr uint32_t kError = 255;  // any other failure; the body holds the text
}  // namespace reply_code

namespace message_type {
inline constexpr uint32_t kLogon = 1;
inline constexpr uint32_t kStructure = 2;
inline constexpr uint32_t kTransaction = 3;
inline constexpr uint32_t kOpenTable = 4;
inline constexpr uint32_t kCloseTable = 5;
inline constexpr uint32_t kRefresh = 6;
inline constexpr uint32_t kGetSnapshot = 7;
inline constexpr uint32_t kSetSnapshot = 8;
inline constexpr uint32_t kRelogon = 9;
inline constexpr uint32_t kLogoff = 10;
inline constexpr uint32_t kDownload = 11;
inline constexpr uint32_t kTransactionIp = 12;
inline constexpr uint32_t kSignedTransaction = 13;
inline constexpr uint32_t kSetupStep1 = 14;
inline constexpr uint32_t kSetupStep3 = 15;
}  // namespace message_type

struct Request {
  uint32_t type = 0;
  bool signed_body = false;
  bool encrypted = false;
  std::vector<uint8_t> body;
  uint32_t uncompressed = 0;  // the header's word: an encrypted body is inflated after decryption
  // Once the body is opened (server/security): the certificate that encrypted it, and the one
  // whose signature it carried; null when it was not encrypted or not signed.
  std::shared_ptr<const PeerCertificate> sender{};
  std::shared_ptr<const PeerCertificate> signer{};
};

enum class ReplyAction : uint8_t {
  kSend,               // send, go on reading
  kSendThenClose,      // send, then end the connection
  kCloseWithoutReply,  // end the connection; the reply is lost on the way
};

struct Reply {
  uint32_t code = reply_code::kOk;
  std::vector<uint8_t> body;
  ReplyAction action = ReplyAction::kSend;
  // Set by a successful logon or relogon: the session the connection serves from now on. The
  // connection adopts it on its own strand (a password check may finish on another thread).
  std::shared_ptr<ServerSession> session;
  // Set when the body has been compressed and encrypted for the way back (server/security):
  // the flag bits of the type and length words and the clear length. Such a body leaves as it is.
  struct Sealed {
    uint32_t type_flags = 0;
    uint32_t length_flags = 0;
    uint32_t uncompressed = 0;
  };
  std::optional<Sealed> sealed{};
};

// A reply whose body is a result block holding text.
Reply TextReply(uint32_t code, std::string_view text);

}  // namespace qx
