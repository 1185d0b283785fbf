// ServerSession: a logged-on client as the server remembers it, across connections. Plain
// sessions are named by the 16-byte server time they were given at logon; access-point
// sessions by their user and a keyed digest of their logon text. A session logged on with a
// client certificate stays bound to it. A session holds its open
// tables (plain sessions; access-point clients keep theirs in cookies) and the last request
// with its reply, so that a request sent again after a reconnection is answered, not executed
// twice.
//
// Thread-safety: the request state is guarded by Mutex(), held for the time of one request;
// the identity is immutable; the attachment to a connection belongs to the SessionRegistry.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/trading_types.h"
#include "market/market.h"
#include "protocol/messages.h"
#include "security/server_keys.h"
#include "session/connection_link.h"

namespace qx {

using TimeStampBytes = std::array<uint8_t, 16>;

class ServerSession {
 public:
  struct OpenTable {
    const Market::Table* table = nullptr;
    std::string params;
    RowFilter filter;
    uint64_t position = 0;
  };

  struct LastExchange {
    bool valid = false;
    uint32_t type = 0;
    std::vector<uint8_t> body;
    Reply reply;
  };

  ServerSession(uint64_t id, ListenerKind kind, Trader trader, TimeStampBytes stamp, Digest logon_digest,
                std::shared_ptr<const PeerCertificate> certificate = nullptr)
      : id_(id),
        kind_(kind),
        trader_(std::move(trader)),
        stamp_(stamp),
        logon_digest_(logon_digest),
        certificate_(std::move(certificate)) {}

  uint64_t Id() const { return id_; }
  ListenerKind Kind() const { return kind_; }
  const Trader& Who() const { return trader_; }
  const TimeStampBytes& Stamp() const { return stamp_; }
  const Digest& LogonDigest() const { return logon_digest_; }
  // The client certificate the session was logged on with (server/security); null for a
  // session without one. Every later encrypted or signed request must come from it.
  const std::shared_ptr<const PeerCertificate>& Certificate() const { return certificate_; }

  std::mutex& Mutex() { return mutex_; }

  // Guarded by Mutex().
  std::map<int32_t, OpenTable> tables;
  int32_t next_handle = 1;
  LastExchange last;
  bool replay_armed = false;  // set by a relogon: the next request may be the lost one again
  uint64_t messages = 0;      // requests of this session, the logon included
  bool dropped_after = false;
  bool dropped_reply = false;

 private:
  const uint64_t id_;
  const ListenerKind kind_;
  const Trader trader_;
  const TimeStampBytes stamp_;
  const Digest logon_digest_;
  const std::shared_ptr<const PeerCertificate> certificate_;
  std::mutex mutex_;
};

}  // namespace qx
