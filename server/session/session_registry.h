// SessionRegistry: every session of the server and the connection each is attached to. A
// connection that ends leaves its session detached; a relogon attaches it to the new
// connection (ending the old one if it is still there); a logoff removes it; sessions left
// detached for longer than the linger time are forgotten.
//
// Thread-safety: one mutex, taken only at logon, relogon, logoff, connection end and purge,
// never for ordinary requests.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "session/server_session.h"

namespace qx {

class SessionRegistry {
 public:
  // counter: kept equal to the number of sessions, for the clock tables.
  explicit SessionRegistry(std::atomic<int64_t>& counter) : counter_(counter) {}

  // A new plain session with a server time stamp no other session has.
  // certificate: the client certificate the session is bound to, if any.
  std::shared_ptr<ServerSession> CreatePlain(const std::shared_ptr<ConnectionLink>& link,
                                             std::shared_ptr<const PeerCertificate> certificate = nullptr);
  std::shared_ptr<ServerSession> CreateAccessPoint(const Trader& trader, const Digest& logon_digest,
                                                   const std::shared_ptr<ConnectionLink>& link,
                                                   std::shared_ptr<const PeerCertificate> certificate = nullptr);

  // The session with this stamp (plain) or this user and logon digest (access point; the one
  // detached most recently, else the one used most recently), now attached to link. A
  // connection it was still attached to is ended.
  std::shared_ptr<ServerSession> ResumePlain(const TimeStampBytes& stamp, const std::shared_ptr<ConnectionLink>& link);
  std::shared_ptr<ServerSession> ResumeAccessPoint(const std::string& user_id, const Digest& logon_digest,
                                                   const std::shared_ptr<ConnectionLink>& link);

  // The connection link ended; the session stays for a relogon.
  void Detach(const std::shared_ptr<ServerSession>& session, const ConnectionLink* link);
  void Remove(const std::shared_ptr<ServerSession>& session);
  // Forgets sessions detached for longer than linger; gives how many.
  std::size_t Purge(std::chrono::steady_clock::duration linger);

  std::size_t Count() const;

 private:
  struct Entry {
    std::shared_ptr<ServerSession> session;
    std::weak_ptr<ConnectionLink> link;  // expired or empty when detached
    std::chrono::steady_clock::time_point since;  // of the last attach or detach
  };

  std::shared_ptr<ServerSession> Add(std::shared_ptr<ServerSession> session, const std::shared_ptr<ConnectionLink>& link);
  std::shared_ptr<ServerSession> Attach(Entry& entry, const std::shared_ptr<ConnectionLink>& link,
                                        std::shared_ptr<ConnectionLink>& previous);
  TimeStampBytes UniqueStamp();

  std::atomic<int64_t>& counter_;
  mutable std::mutex mutex_;
  std::map<uint64_t, Entry> sessions_;
  std::map<TimeStampBytes, uint64_t> by_stamp_;
  uint64_t next_id_ = 1;
  int64_t last_stamp_ms_ = 0;
};

}  // namespace qx
