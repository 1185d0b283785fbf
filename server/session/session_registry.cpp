/*
 * Keeps sessions by id, and plain sessions also by their time stamp, each with a weak link to its
 * connection and the time of its last attach or detach. The Create calls stamp a session and
 * register it under the mutex through UniqueStamp and Add. The Resume calls find a session,
 * reattach it through Attach and end the previous connection after the mutex is released. Detach,
 * Remove and Purge drop the link or the session, and every change of the session count is copied
 * into the shared counter.
 */
#include "session/session_registry.h"

#include <cmath>

#include "api/server_clock.h"
#include "platform/clock.h"

namespace qx {

TimeStampBytes SessionRegistry::UniqueStamp() {
  // Milliseconds of local time, one more than the last stamp when two logons meet in one
  // millisecond, so the stamp names the session.
  const double days = grx::platform::ToDays(grx::platform::LocalNow());
  // ToDays gives a count of days, so multiplying by 86400000 gives milliseconds, rounded to the
  // nearest one.
  int64_t ms = std::llround(days * 86400000.0);
  for (;;) {
    // Keeps stamps strictly increasing: with last_stamp_ms_ at 1000 and a logon in millisecond
    // 1000, that logon gets 1001. If an encoded stamp is already in by_stamp_, the next pass moves
    // on by one more millisecond.
    if (ms <= last_stamp_ms_) ms = last_stamp_ms_ + 1;
    last_stamp_ms_ = ms;
    TimeStampBytes stamp{};
    grx::EncodeTimeStamp(grx::platform::FromDays(static_cast<double>(ms) / 86400000.0), stamp.data());
    if (!by_stamp_.count(stamp)) return stamp;
  }
}

std::shared_ptr<ServerSession> SessionRegistry::Add(std::shared_ptr<ServerSession> session,
                                                    const std::shared_ptr<ConnectionLink>& link) {
  // The Create calls hold mutex_ while calling this. The link is stored weakly, so the registry
  // never keeps a connection alive and an ended connection reads as detached.
  sessions_[session->Id()] = Entry{session, link, std::chrono::steady_clock::now()};
  counter_.store(static_cast<int64_t>(sessions_.size()));
  return session;
}

std::shared_ptr<ServerSession> SessionRegistry::CreatePlain(const std::shared_ptr<ConnectionLink>& link,
                                                            std::shared_ptr<const PeerCertificate> certificate) {
  std::lock_guard lock(mutex_);
  const TimeStampBytes stamp = UniqueStamp();
  auto session = std::make_shared<ServerSession>(next_id_++, ListenerKind::kPlain, Trader{}, stamp, Digest{},
                                                 std::move(certificate));
  // Only plain sessions are indexed by stamp; access-point sessions are found by user and digest
  // instead.
  by_stamp_[stamp] = session->Id();
  return Add(std::move(session), link);
}

std::shared_ptr<ServerSession> SessionRegistry::CreateAccessPoint(const Trader& trader, const Digest& logon_digest,
                                                                  const std::shared_ptr<ConnectionLink>& link,
                                                                  std::shared_ptr<const PeerCertificate> certificate) {
  std::lock_guard lock(mutex_);
  const TimeStampBytes stamp = UniqueStamp();
  auto session = std::make_shared<ServerSession>(next_id_++, ListenerKind::kAccessPoint, trader, stamp, logon_digest,
                                                 std::move(certificate));
  return Add(std::move(session), link);
}

std::shared_ptr<ServerSession> SessionRegistry::Attach(Entry& entry, const std::shared_ptr<ConnectionLink>& link,
                                                       std::shared_ptr<ConnectionLink>& previous) {
  // The old link is taken as a strong pointer so the caller can end it after unlocking; it is null
  // when the old connection is already gone.
  previous = entry.link.lock();
  entry.link = link;
  entry.since = std::chrono::steady_clock::now();
  return entry.session;
}

std::shared_ptr<ServerSession> SessionRegistry::ResumePlain(const TimeStampBytes& stamp,
                                                            const std::shared_ptr<ConnectionLink>& link) {
  std::shared_ptr<ConnectionLink> previous;
  std::shared_ptr<ServerSession> session;
  {
    std::lock_guard lock(mutex_);
    const auto id = by_stamp_.find(stamp);
    if (id == by_stamp_.end()) return nullptr;
    session = Attach(sessions_.at(id->second), link, previous);
  }
  // Runs outside the lock, so the registry mutex is not held while another connection is ended.
  // When that old connection later detaches, Detach sees the new link and leaves the session
  // attached. A relogon on the same connection ends nothing.
  if (previous && previous != link) previous->Disconnect();
  return session;
}

std::shared_ptr<ServerSession> SessionRegistry::ResumeAccessPoint(const std::string& user_id, const Digest& digest,
                                                                  const std::shared_ptr<ConnectionLink>& link) {
  std::shared_ptr<ConnectionLink> previous;
  std::shared_ptr<ServerSession> session;
  {
    std::lock_guard lock(mutex_);
    Entry* best = nullptr;
    bool best_detached = false;
    for (auto& [id, entry] : sessions_) {
      const ServerSession& s = *entry.session;
      // The digest is compared in constant time, and every session is scanned, so the cost grows
      // with the session count.
      if (s.Kind() != ListenerKind::kAccessPoint || s.Who().user_id != user_id || !SameBytes(s.LogonDigest(), digest))
        continue;
      const bool detached = entry.link.expired();
      // Detached sessions win over attached ones, and within the same state the later since wins.
      // For example, with A attached at t5, B detached at t3 and C detached at t7: A is taken
      // first, B replaces it as detached, then C replaces B as later, so C is resumed.
      if (!best || (detached && !best_detached) || (detached == best_detached && entry.since > best->since)) {
        best = &entry;
        best_detached = detached;
      }
    }
    if (!best) return nullptr;
    session = Attach(*best, link, previous);
  }
  if (previous && previous != link) previous->Disconnect();
  return session;
}

void SessionRegistry::Detach(const std::shared_ptr<ServerSession>& session, const ConnectionLink* link) {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(session->Id());
  if (found == sessions_.end()) return;
  const auto current = found->second.link.lock();
  // A link that is already expired or reset is treated as this connection, so detaching twice only
  // refreshes since.
  if (current && current.get() != link) return;  // a relogon has moved it on already
  found->second.link.reset();
  // This time starts the linger period that Purge measures.
  found->second.since = std::chrono::steady_clock::now();
}

void SessionRegistry::Remove(const std::shared_ptr<ServerSession>& session) {
  std::lock_guard lock(mutex_);
  // Removing an unknown session is harmless, because both erases skip absent keys.
  by_stamp_.erase(session->Stamp());
  sessions_.erase(session->Id());
  counter_.store(static_cast<int64_t>(sessions_.size()));
}

std::size_t SessionRegistry::Purge(std::chrono::steady_clock::duration linger) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  std::size_t purged = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // A session goes only when its connection is gone and its last attach or detach is older than
    // linger; an attached session is never purged, however old.
    if (it->second.link.expired() && now - it->second.since > linger) {
      by_stamp_.erase(it->second.session->Stamp());
      it = sessions_.erase(it);
      ++purged;
    } else {
      ++it;
    }
  }
  // The counter is rewritten even when nothing was purged.
  counter_.store(static_cast<int64_t>(sessions_.size()));
  return purged;
}

std::size_t SessionRegistry::Count() const {
  std::lock_guard lock(mutex_);
  // Takes the mutex, unlike counter_, which readers may load without it.
  return sessions_.size();
}

}  // namespace qx
