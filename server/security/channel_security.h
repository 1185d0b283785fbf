// ChannelSecurity: the crypto side of one client connection.
//
// Access-point connections may set up a secure connection first (types 14 and 15: the step-1
// data followed by the client's 44-byte identity block, answered by the step-2 data followed
// by the server's 16-byte time stamp; then step 3, answered by step 4). From then on every
// request body must come encrypted through it (type-word bit 31) and every reply body goes
// back the same way. Plain connections may send bodies encrypted for the server's certificate
// (length-word bit 31); their replies are encrypted to the client's certificate. Signed
// bodies (type-word bit 30: a signed message carrying the data) and signed transactions
// (type 13: the four fields followed by a detached signature) are verified.
//
// A session logged on with a certificate is bound to it: its requests must be encrypted by
// it, its signatures made with it and its transactions signed. Whatever cannot be accepted is
// refused with a reply holding a clear text; a refusal that leaves a secure connection out of
// step also ends the connection.
//
// Thread-safety: the requests of one connection come one after another and so do their
// replies; Seal may run on the password-check thread while the connection waits for it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/messages.h"
#include "security/server_profile.h"

namespace qx {

// Who an opened request came from: what Authorize judges, kept apart from the body so that a
// check finishing on another thread does not hold the request.
struct RequestOrigin {
  uint32_t type = 0;
  bool has_body = false;
  PeerCertificatePtr sender;
  PeerCertificatePtr signer;

  static RequestOrigin Of(const Request& request) {
    return RequestOrigin{request.type, !request.body.empty(), request.sender, request.signer};
  }
};

class ChannelSecurity {
 public:
  // profile: null when the server runs without one; encrypted and signed requests and the
  // secure connection are then refused.
  ChannelSecurity(std::shared_ptr<ServerProfile> profile, ListenerKind kind);
  ~ChannelSecurity();
  ChannelSecurity(const ChannelSecurity&) = delete;
  ChannelSecurity& operator=(const ChannelSecurity&) = delete;

  // A step of the secure connection (types 14 and 15). logged_on: the connection already
  // serves a session. The reply is never sealed.
  Reply SetupStep(const Request& request, bool logged_on);
  bool Established() const { return established_; }
  // The client the secure connection authenticated (null before step 3).
  const PeerCertificatePtr& Peer() const { return peer_; }
  // The user identity the client declared in step 1, zero padding cut off.
  const std::string& DeclaredUser() const { return declared_user_; }

  // Decrypts, inflates and verifies a request in place, filling its sender and signer, or
  // gives the refusal. Intermediate copies of logon bodies (they carry the password) are wiped.
  std::optional<Reply> Open(Request& request);

  // The certificate a logon binds its session to (null: none), or the refusal.
  struct LogonIdentity {
    PeerCertificatePtr certificate;
    std::optional<Reply> refusal;
  };
  LogonIdentity Logon(const Request& request) const;

  // The access-point user a logon names must be the one declared when the secure connection
  // was set up (when one was declared); the refusal when not.
  std::optional<Reply> CheckDeclaredUser(uint32_t request_type, std::string_view user_id) const;

  // Whether an opened request may act for a session bound to `bound` (null: a session without
  // a certificate); the refusal when not. Relogons are judged here too.
  std::optional<Reply> Authorize(const RequestOrigin& origin, const PeerCertificatePtr& bound) const;

  // Makes a reply ready for the way back: through the secure connection once it is set up;
  // on plain connections encrypted to recipient when there is one. Empty bodies stay as they
  // are, as clients send theirs.
  void Seal(Reply& reply, const PeerCertificatePtr& recipient);

 private:
  Reply StepOne(const Request& request);
  Reply StepThree(const Request& request);

  std::shared_ptr<ServerProfile> profile_;
  ListenerKind kind_;
  std::unique_ptr<grx::TValidataServerConnection> connection_;
  bool established_ = false;
  PeerCertificatePtr peer_;
  std::string declared_user_;
};

// The code a refusal of this request type carries: logon 253, relogon 252, others 255.
uint32_t RefusalCode(uint32_t type);

}  // namespace qx
