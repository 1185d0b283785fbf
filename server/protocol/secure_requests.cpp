// The Dispatcher's use of the connection's crypto side (server/security): the set-up steps of
// the secure connection, replies sealed the way their request came, and the log lines of
// refusals.
#include "api/byte_reader.h"
#include "platform/win1251.h"
#include "protocol/dispatcher.h"

namespace qx {

Reply Dispatcher::SecureSetup(ConnectionContext& c, const Request& r) {
  Reply reply = c.security->SetupStep(r, c.session != nullptr);
  if (reply.code != reply_code::kData) {
    LogRefusal(c, r, reply);
  } else if (c.security->Established()) {
    log_.Info("secure connection with %s set up: certificate %s, user %s", c.peer.c_str(),
              c.security->Peer()->Name().c_str(), c.security->DeclaredUser().c_str());
  }
  return reply;
}

Dispatcher::Done Dispatcher::SealReplies(ConnectionContext& c, const Request& r, Done done) {
  // A plain relogon's reply is read in clear: it travels before the session is known again.
  if (c.kind == ListenerKind::kPlain && r.type == message_type::kRelogon) return done;
  // A bound session's replies go to its own certificate only, whoever asked.
  PeerCertificatePtr recipient = c.session && c.session->Certificate() ? c.session->Certificate() : r.sender;
  return [this, security = c.security, recipient = std::move(recipient), peer = c.peer,
          done = std::move(done)](Reply reply) {
    try {
      security->Seal(reply, recipient);
    } catch (const std::exception& e) {
      // Never send in clear what was meant to be sealed.
      log_.Info("cannot encrypt a reply to %s: %s", peer.c_str(), e.what());
      Reply failed = TextReply(reply_code::kError, "Не удалось зашифровать ответ сервера"_w1251);
      failed.action = ReplyAction::kSendThenClose;
      failed.session = std::move(reply.session);
      reply = std::move(failed);
    }
    done(std::move(reply));
  };
}

void Dispatcher::LogRefusal(const ConnectionContext& c, const Request& r, const Reply& refusal) const {
  std::string text;
  try {
    grx::ByteReader in(refusal.body);
    text = in.ReadStr();
  } catch (const grx::EProtocolError&) {
  }
  // The operator's terminal is not Windows-1251.
  log_.Info("request of type %u from %s refused: %s", r.type, c.peer.c_str(), grx::text::Cp1251ToUtf8(text).c_str());
}

}  // namespace qx
