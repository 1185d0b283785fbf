/*
 * Routes each request of a connection. Handle makes the connection's ChannelSecurity on first use
 * and passes setup steps straight through. It opens every other request and wraps done so that
 * later replies are sealed, then serves logon and relogon or, for a logged-on session, the request
 * itself. Plain-listener logons are answered at once. Access-point logons parse the logon text and
 * hand the password check to slow_work_, whose callback creates or resumes the session.
 * SessionRequest keeps each session's last request and reply, and InjectFaults drops replies or
 * connections at configured message counts.
 */
#include "protocol/dispatcher.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "api/byte_reader.h"
#include "api/out_stream.h"
#include "platform/format.h"
#include "platform/win1251.h"
#include "security/password_hash.h"

namespace qx {

namespace {

using grx::Format;
namespace type = message_type;

// Compared with the high 16 bits of the logon version: 0x00060002 is 6.2 and is accepted, while
// 0x00050000 is refused as 5.0.
constexpr int32_t kProtocolMajor = 6;

Reply Error(std::string_view text) { return TextReply(reply_code::kError, text); }

// The value of the first line of a logon text whose key (before its first "=") is key, letter
// case ignored; lines end in CR LF, LF or CR. A view into the text, so that the password never
// leaves the one buffer that is wiped.
std::string_view LogonField(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    // npos means the last line has no terminator; min turns it into the text's size.
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::string_view line = text.substr(0, end);
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameName(line.substr(0, eq), key)) return line.substr(eq + 1);
    text.remove_prefix(end);
    if (!text.empty() && text.front() == '\r') text.remove_prefix(1);
    // One CR and then one LF are dropped, so CR LF ends a single line. A line with no "=" never
    // matches, and a missing key gives an empty view, the same as an empty value.
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  }
  return {};
}

// Clear texts are wiped before their memory is given back.
void Wipe(std::string& text) {
  // OPENSSL_cleanse overwrites the bytes in place before clear drops the length.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace

Dispatcher::Dispatcher(Market& market, SessionRegistry& registry, const ServerKeys& keys, DispatchOptions options,
                       ServerLog& log, SlowWork slow_work)
    : market_(market),
      registry_(registry),
      keys_(keys),
      options_(std::move(options)),
      log_(log),
      slow_work_(std::move(slow_work)) {}

void Dispatcher::Handle(ConnectionContext& c, Request r, Done done) {
  // Made once per connection, from the server profile and the listener kind.
  if (!c.security) c.security = std::make_shared<ChannelSecurity>(options_.profile, c.kind);
  try {
    // Setup steps build the channel security, so they skip Open and the sealing of replies.
    if (r.type == type::kSetupStep1 || r.type == type::kSetupStep3) return done(SecureSetup(c, r));
    // Decrypted and verified first; the replies go back the way the request came.
    if (auto refusal = c.security->Open(r)) {
      LogRefusal(c, r, *refusal);
      // Refusals from Open go back through the unwrapped done, before SealReplies.
      return done(std::move(*refusal));
    }
    done = SealReplies(c, r, std::move(done));
    switch (r.type) {
      case type::kLogon:
      case type::kRelogon: {
        // Logon texts carry the password: their bytes are wiped as soon as they are read.
        struct WipeBody {
          std::vector<uint8_t>& body;
          ~WipeBody() {
            if (!body.empty()) OPENSSL_cleanse(body.data(), body.size());
          }
        } wipe{r.body};
        if (c.session) return done(Error("Вход в систему уже выполнен"_w1251));
        return r.type == type::kLogon ? Logon(c, r, std::move(done)) : Relogon(c, r, std::move(done));
      }
      default: break;
    }
    if (!c.session) return done(Error("Вход в систему не выполнен"_w1251));
    // Every request after logon is checked against the certificate the session was logged on with.
    if (auto refusal = c.security->Authorize(RequestOrigin::Of(r), c.session->Certificate())) {
      LogRefusal(c, r, *refusal);
      return done(std::move(*refusal));
    }
    if (r.type == type::kLogoff) {
      log_.Info("session %llu logged off (%s)", static_cast<unsigned long long>(c.session->Id()), c.peer.c_str());
      // Logoff removes the session from the registry, while a closed connection only detaches it.
      registry_.Remove(c.session);
      c.session.reset();
      Reply reply = TextReply(reply_code::kOk, "");
      reply.action = ReplyAction::kSendThenClose;
      return done(std::move(reply));
    }
    done(SessionRequest(c, r));
  } catch (const grx::EProtocolError& e) {
    // A malformed request gets an error reply that names the parse failure.
    done(Error(Format("Неверный формат запроса: %s"_w1251.data(), e.what())));
  } catch (const std::exception& e) {
    // Nothing a request does may take the server down with it.
    log_.Info("request of type %u from %s failed: %s", r.type, c.peer.c_str(), e.what());
    done(Error("Внутренняя ошибка сервера"_w1251));
  }
}

void Dispatcher::ConnectionClosed(ConnectionContext& c) {
  // The link is weak; when it has expired, Detach is given a null link.
  if (c.session) registry_.Detach(c.session, c.link.lock().get());
}

void Dispatcher::Detach(const std::shared_ptr<ServerSession>& session, const ConnectionLink* link) {
  registry_.Detach(session, link);
}

void Dispatcher::InjectFaults(ServerSession& s, Reply& reply) const {
  // drop_reply fires once per session, when the message count equals it, and loses the reply along
  // with the connection; 0 turns it off. With drop_reply 3, the logon is message 1 and the reply
  // to the second request after it is lost. If drop_after equals drop_reply, only the reply is
  // lost, since the count never comes back to that value.
  if (options_.drop_reply != 0 && s.messages == options_.drop_reply && !s.dropped_reply) {
    s.dropped_reply = true;
    reply.action = ReplyAction::kCloseWithoutReply;
    log_.Info("fault: session %llu loses the reply to its message %llu with its connection",
              static_cast<unsigned long long>(s.Id()), static_cast<unsigned long long>(s.messages));
  } else if (options_.drop_after != 0 && s.messages == options_.drop_after && !s.dropped_after) {
    s.dropped_after = true;
    // A reply already set to close without a reply keeps that action.
    if (reply.action == ReplyAction::kSend) reply.action = ReplyAction::kSendThenClose;
    log_.Info("fault: session %llu loses its connection after message %llu", static_cast<unsigned long long>(s.Id()),
              static_cast<unsigned long long>(s.messages));
  }
}

void Dispatcher::Logon(ConnectionContext& c, const Request& r, Done done) {
  if (c.kind == ListenerKind::kPlain) {
    grx::ByteReader in(r.body);
    const int32_t version = in.ReadInt();
    if (version >> 16 != kProtocolMajor)
      return done(TextReply(reply_code::kLogonRefused, Format("Версия протокола %d.%d не поддерживается"_w1251.data(),
                                                              version >> 16, version & 0xFFFF)));
    // The plain logon identity may carry a client certificate, and the session is bound to it.
    const ChannelSecurity::LogonIdentity identity = c.security->Logon(r);
    if (identity.refusal) {
      LogRefusal(c, r, *identity.refusal);
      return done(*identity.refusal);
    }
    auto session = registry_.CreatePlain(c.link.lock(), identity.certificate);
    log_.Info("session %llu logged on (tcp, %s%s%s)", static_cast<unsigned long long>(session->Id()), c.peer.c_str(),
              identity.certificate ? ", certificate " : "",
              identity.certificate ? identity.certificate->Name().c_str() : "");
    // The reply body is the session's time stamp, which a plain relogon later sends back to find
    // the session.
    Reply reply{reply_code::kOk, {session->Stamp().begin(), session->Stamp().end()}, ReplyAction::kSend, session};
    // messages is set under the session mutex; the logon itself counts as message 1.
    std::lock_guard lock(session->Mutex());
    session->messages = 1;
    InjectFaults(*session, reply);
    return done(std::move(reply));
  }
  const ChannelSecurity::LogonIdentity identity = c.security->Logon(r);
  if (identity.refusal) {
    LogRefusal(c, r, *identity.refusal);
    return done(*identity.refusal);
  }
  // The callback reaches the connection through this pointer when slow_work_ runs it, so the
  // context must outlive that work.
  const ConnectionContext* context = &c;
  CheckAccessPointLogon(
      r, "LOGON",
      [this, context, certificate = identity.certificate](const Trader& trader, const Digest& digest) {
        if (auto refusal = context->security->CheckDeclaredUser(type::kLogon, trader.user_id)) return *refusal;
        auto session = registry_.CreateAccessPoint(trader, digest, context->link.lock(), certificate);
        log_.Info("session %llu logged on (ap, user %s, %s%s%s)", static_cast<unsigned long long>(session->Id()),
                  trader.user_id.c_str(), context->peer.c_str(), certificate ? ", certificate " : "",
                  certificate ? certificate->Name().c_str() : "");
        Reply reply{reply_code::kOk, {session->Stamp().begin(), session->Stamp().end()}, ReplyAction::kSend, session};
        std::lock_guard lock(session->Mutex());
        session->messages = 1;
        InjectFaults(*session, reply);
        return reply;
      },
      std::move(done));
}

void Dispatcher::Relogon(ConnectionContext& c, const Request& r, Done done) {
  const auto resumed = [this](const ConnectionContext& context, const std::shared_ptr<ServerSession>& session) {
    log_.Info("session %llu resumed (%s)", static_cast<unsigned long long>(session->Id()), context.peer.c_str());
    Reply reply = TextReply(reply_code::kOk, "");
    reply.session = session;
    std::lock_guard lock(session->Mutex());
    ++session->messages;
    // Arms the replay check in SessionRequest, for the next request only.
    session->replay_armed = true;
    InjectFaults(*session, reply);
    return reply;
  };
  if (options_.refuse_relogon) {
    log_.Info("fault: relogon refused (%s)", c.peer.c_str());
    return done(TextReply(reply_code::kRejected, "Повторный вход запрещён настройкой сервера"_w1251));
  }
  if (c.kind == ListenerKind::kPlain) {
    grx::ByteReader in(r.body);
    in.ReadInt();  // protocol version
    // The plain relogon body holds the protocol version, which is not checked, then the time stamp
    // bytes.
    TimeStampBytes stamp{};
    const auto raw = in.ReadBytes(stamp.size());
    std::copy(raw.begin(), raw.end(), stamp.begin());
    auto session = registry_.ResumePlain(stamp, c.link.lock());
    if (!session) {
      log_.Info("relogon refused: no session with that time stamp (%s)", c.peer.c_str());
      return done(TextReply(reply_code::kRejected, "Сеанс не найден: сервер перезапущен или сеанс завершён"_w1251));
    }
    if (auto refusal = c.security->Authorize(RequestOrigin::Of(r), session->Certificate())) {
      // A session that is found but not authorized for this client is detached from this link
      // again before the refusal.
      registry_.Detach(session, c.link.lock().get());
      LogRefusal(c, r, *refusal);
      return done(std::move(*refusal));
    }
    return done(resumed(c, session));
  }
  const ChannelSecurity::LogonIdentity identity = c.security->Logon(r);
  if (identity.refusal) {
    LogRefusal(c, r, *identity.refusal);
    return done(*identity.refusal);
  }
  const ConnectionContext* context = &c;
  CheckAccessPointLogon(
      r, "RELOGON",
      [this, context, resumed, certificate = identity.certificate, origin = RequestOrigin::Of(r)](
          const Trader& trader, const Digest& digest) {
        if (auto refusal = context->security->CheckDeclaredUser(type::kRelogon, trader.user_id)) return *refusal;
        auto session = registry_.ResumeAccessPoint(trader.user_id, digest, context->link.lock());
        if (session) {
          // Only the client the session was logged on with may take it over.
          if (auto refusal = context->security->Authorize(origin, session->Certificate())) {
            registry_.Detach(session, context->link.lock().get());
            log_.Info("relogon to session %llu refused (%s)", static_cast<unsigned long long>(session->Id()),
                      context->peer.c_str());
            return *refusal;
          }
          return resumed(*context, session);
        }
        // Tables of access-point sessions live in their cookies, so a fresh session serves as well.
        session = registry_.CreateAccessPoint(trader, digest, context->link.lock(), certificate);
        log_.Info("session %llu logged on again (ap, user %s, %s)", static_cast<unsigned long long>(session->Id()),
                  trader.user_id.c_str(), context->peer.c_str());
        std::lock_guard lock(session->Mutex());
        session->messages = 1;
        // The reply for this fresh session has an empty body, arms no replay and has no faults
        // injected.
        Reply reply = TextReply(reply_code::kOk, "");
        reply.session = session;
        return reply;
      },
      std::move(done));
}

void Dispatcher::CheckAccessPointLogon(const Request& r, const char* command,
                                       std::function<Reply(const Trader&, const Digest&)> then, Done done) {
  grx::ByteReader in(r.body);
  // The access-point logon body holds a time, a reserved integer, the command verb and the logon
  // text.
  in.ReadTime();
  in.ReadInt();  // reserved
  const std::string verb = in.ReadStr();
  std::string text = in.ReadStr();
  if (verb != command) {
    Wipe(text);
    return done(TextReply(reply_code::kSetupFailed, Format("Ожидалась команда %s"_w1251.data(), command)));
  }
  // The text moves into the slow work and is wiped there on each path shown. done is called from
  // wherever slow_work_ runs this.
  slow_work_([this, text = std::move(text), then = std::move(then), done = std::move(done)]() mutable {
    try {
      CheckPassword(text, then, done);
    } catch (const std::exception& e) {
      Wipe(text);
      log_.Info("logon check failed: %s", e.what());
      done(Error("Внутренняя ошибка сервера"_w1251));
    }
  });
}

void Dispatcher::CheckPassword(std::string& text, const std::function<Reply(const Trader&, const Digest&)>& then,
                               const Done& done) {
  {
    const std::string_view version = LogonField(text, "VERSION");
    const std::string user(TrimBlanks(LogonField(text, "USERID")));
    const auto trader = market_.FindUser(user);
    const auto hash = market_.PasswordHash(user);
    // The version field must be exactly 9 characters and start with "$0006", as "$00060002" does.
    const bool version_ok = version.size() == 9 && version.substr(0, 5) == "$0006";
    // Version, user, hash and password must all hold. The log tells the causes apart, but the
    // client gets the same text for an unknown user and for a wrong password.
    const bool ok = version_ok && trader && hash && VerifyPassword(LogonField(text, "PASSWORD"), *hash);
    Reply reply;
    if (!version_ok) {
      reply = TextReply(reply_code::kLogonRefused, "Версия протокола не поддерживается"_w1251);
    } else if (!ok) {
      log_.Info("logon refused for user \"%s\": %s", user.c_str(),
                !trader ? "unknown user" : !hash ? "no password set for the user" : "wrong password");
      reply = TextReply(reply_code::kLogonRefused, "Неверное имя пользователя или пароль"_w1251);
    } else {
      // The digest is a keyed MAC over the user and the whole logon text, password included, and
      // the access-point session is created or resumed with it.
      const Digest digest = keys_.Mac(KeyPurpose::kLogonText, {BytesOf(user), BytesOf(text)});
      reply = then(*trader, digest);
    }
    // Every view into text is used before this wipe.
    Wipe(text);
    done(std::move(reply));
  }
}

Reply Dispatcher::SessionRequest(ConnectionContext& c, const Request& r) {
  ServerSession& s = *c.session;
  std::lock_guard lock(s.Mutex());
  ++s.messages;
  Reply reply;
  // A relogon arms the replay. If the next request has the same type and body as the last one, its
  // kept reply is sent instead of running it again, so a transaction resent after a lost reply
  // runs once.
  if (s.replay_armed && s.last.valid && s.last.type == r.type && s.last.body == r.body) {
    reply = s.last.reply;
    log_.Info("session %llu: request of type %u answered again from its kept reply",
              static_cast<unsigned long long>(s.Id()), r.type);
  } else {
    reply = Execute(s, r);
    s.last.valid = true;
    s.last.type = r.type;
    s.last.body = r.body;
    s.last.reply = reply;
  }
  // Disarmed after one request, whether that request was replayed or not.
  s.replay_armed = false;
  log_.Verbose("session %llu: request type %u, %zu bytes -> code %u, %zu bytes", static_cast<unsigned long long>(s.Id()),
               r.type, r.body.size(), reply.code, reply.body.size());
  // Faults see the count that includes this request.
  InjectFaults(s, reply);
  return reply;
}

Reply Dispatcher::Execute(ServerSession& s, const Request& r) {
  try {
    switch (r.type) {
      case type::kStructure: {
        grx::TOutStream out;
        // The structure reply holds the description's length as an integer, then its bytes.
        out.WriteInt(static_cast<int32_t>(market_.InterfaceDescription().size()));
        out.WriteBytes(market_.InterfaceDescription().data(), market_.InterfaceDescription().size());
        const auto body = out.Body();
        return Reply{reply_code::kData, {body.begin(), body.end()}, ReplyAction::kSend, nullptr};
      }
      case type::kTransaction:
      case type::kTransactionIp:
      case type::kSignedTransaction: return Transaction(s, r);
      case type::kOpenTable: return OpenTable(s, r);
      case type::kCloseTable: return CloseTable(s, r);
      case type::kRefresh: return Refresh(s, r);
      case type::kGetSnapshot: return GetSnapshot(s);
      case type::kSetSnapshot: return SetSnapshot(s, r);
      case type::kDownload: return Download(r);
      default: return Error(Format("Неизвестный тип сообщения %u"_w1251.data(), r.type));
    }
  } catch (const grx::EProtocolError& e) {
    // A malformed session request gets an error reply here, and SessionRequest keeps it as the
    // last reply like any other.
    return Error(Format("Неверный формат запроса: %s"_w1251.data(), e.what()));
  }
}

}  // namespace qx
