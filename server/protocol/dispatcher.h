// Dispatcher: the protocol session handler. It takes the requests of one connection in turn,
// knows which session the connection serves, and answers each request: logon and relogon,
// structure, tables, snapshots, transactions, downloads and logoff. It is independent of the
// byte stream the requests came over, so every kind of listener uses it.
//
// A session's last request and reply are kept; the first request after a relogon that equals
// the kept one is answered with the kept reply instead of being executed again. The fault
// options decide here which reply is lost with its connection.
//
// Thread-safety: Handle may run for many connections at once; the requests of one connection
// come one after another (the next only after `done` of the previous). Password checks run
// on the slow-work runner, so `done` may be called from another thread; a logon's session comes
// back in its Reply for the connection to adopt on its own strand. Handle reads the context's
// link and peer and, for the session it serves, its session; only the connection writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/server_log.h"
#include "market/market.h"
#include "protocol/messages.h"
#include "security/channel_security.h"
#include "security/server_keys.h"
#include "security/server_profile.h"
#include "session/session_registry.h"

namespace qx {

struct DispatchOptions {
  std::string data_root;       // empty: downloads are refused
  uint64_t drop_after = 0;     // end each session's connection once, after the reply to its N-th message
  uint64_t drop_reply = 0;     // ... once, after executing its N-th message, before its reply
  bool refuse_relogon = false;
  std::size_t max_download_bytes = 32u << 20;
  // The server's own key profile; null: encrypted and signed requests and secure connections
  // are refused.
  std::shared_ptr<ServerProfile> profile;
};

// What the dispatcher keeps for one connection.
struct ConnectionContext {
  ListenerKind kind = ListenerKind::kPlain;
  std::weak_ptr<ConnectionLink> link;
  std::shared_ptr<ServerSession> session;  // null until logon
  std::string peer;
  std::shared_ptr<ChannelSecurity> security;  // made by the dispatcher at the first request
};

class Dispatcher {
 public:
  using Done = std::function<void(Reply)>;
  // Runs CPU-heavy work (password hashing) away from the network threads.
  using SlowWork = std::function<void(std::function<void()>)>;

  Dispatcher(Market& market, SessionRegistry& registry, const ServerKeys& keys, DispatchOptions options,
             ServerLog& log, SlowWork slow_work);

  void Handle(ConnectionContext& connection, Request request, Done done);
  // The connection has ended; its session waits for a relogon.
  void ConnectionClosed(ConnectionContext& connection);
  // A logon finished after its connection had ended: the session waits for a relogon.
  void Detach(const std::shared_ptr<ServerSession>& session, const ConnectionLink* link);

  SessionRegistry& Registry() { return registry_; }

 private:
  void Logon(ConnectionContext& c, const Request& r, Done done);
  void Relogon(ConnectionContext& c, const Request& r, Done done);
  // Logon text of an access-point logon or relogon: checks the password off the network
  // thread, then calls `then` with the user (or a refusal reply).
  void CheckAccessPointLogon(const Request& r, const char* command,
                             std::function<Reply(const Trader&, const Digest&)> then, Done done);
  // On the slow-work thread: checks the user and password of a logon text (wiped afterwards).
  void CheckPassword(std::string& text, const std::function<Reply(const Trader&, const Digest&)>& then,
                     const Done& done);
  // The crypto side (secure_requests.cpp): set-up steps, and replies sealed the way their
  // request came.
  Reply SecureSetup(ConnectionContext& c, const Request& r);
  Done SealReplies(ConnectionContext& c, const Request& r, Done done);
  void LogRefusal(const ConnectionContext& c, const Request& r, const Reply& refusal) const;
  Reply SessionRequest(ConnectionContext& c, const Request& r);
  Reply Execute(ServerSession& s, const Request& r);
  // Decides, under the session's lock, whether the connection is dropped around this reply.
  void InjectFaults(ServerSession& s, Reply& reply) const;

  Reply OpenTable(ServerSession& s, const Request& r);
  Reply Refresh(ServerSession& s, const Request& r);
  Reply CloseTable(ServerSession& s, const Request& r);
  Reply GetSnapshot(ServerSession& s);
  Reply SetSnapshot(ServerSession& s, const Request& r);
  Reply Transaction(ServerSession& s, const Request& r);
  Reply Download(const Request& r);

  Market& market_;
  SessionRegistry& registry_;
  const ServerKeys& keys_;
  DispatchOptions options_;
  ServerLog& log_;
  SlowWork slow_work_;
};

}  // namespace qx
