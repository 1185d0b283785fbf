/*
 * Runs one connection as a loop on its stream's executor: header, body, dispatch, optional delay,
 * reply, then the next header. Each handler captures shared_from_this, which keeps the object
 * alive until its last completion, and closed_ makes Close run once and halts later steps.
 * ConnectionSet holds only weak references, so a stopping server can disconnect the rest and wait
 * for the set to empty.
 */
#include "net/frame_connection.h"

#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

FrameConnection::FrameConnection(std::unique_ptr<ByteStream> stream, ListenerKind kind, Dispatcher& dispatcher,
                                 ConnectionOptions options, ConnectionSet& connections, ServerLog& log)
    : stream_(std::move(stream)),
      dispatcher_(dispatcher),
      options_(options),
      connections_(connections),
      log_(log),
      delay_(stream_->Executor()) {
  context_.kind = kind;
  context_.peer = stream_->PeerName();
}

void FrameConnection::Start() {
  // Needs an owning shared_ptr already; the link in the context goes to the dispatcher with each
  // request.
  context_.link = shared_from_this();
  connections_.Add(shared_from_this());
  log_.Verbose("connection from %s (%s)", context_.peer.c_str(), ListenerKindName(context_.kind));
  ReadHeader();
}

void FrameConnection::Disconnect() {
  // Posted so that Close runs on the connection's executor, like every other step.
  asio::post(stream_->Executor(), [self = shared_from_this()] { self->Close(); });
}

void FrameConnection::ReadHeader() {
  stream_->ReadExactly(header_, kHeaderBytes, [self = shared_from_this()](std::error_code ec) { self->OnHeader(ec); });
}

void FrameConnection::OnHeader(std::error_code ec) {
  if (ec || closed_) return Close();
  try {
    request_header_ = DecodeRequestHeader(header_, context_.kind);
  } catch (const EFrameError& e) {
    log_.Info("refused a frame from %s: %s", context_.peer.c_str(), e.what());
    Reply reply = TextReply(reply_code::kError, grx::Format("Неверный заголовок сообщения: %s"_w1251.data(), e.what()));
    // The error reply is written first, and then the connection ends.
    reply.action = ReplyAction::kSendThenClose;
    return SendReply(std::move(reply));
  }
  body_.assign(request_header_.length, 0);
  // Memory for the body is taken only once the header has decoded; a zero length skips the read.
  if (body_.empty()) return OnBody({});
  stream_->ReadExactly(body_.data(), body_.size(), [self = shared_from_this()](std::error_code e) { self->OnBody(e); });
}

void FrameConnection::OnBody(std::error_code ec) {
  if (ec || closed_) return Close();
  Request request;
  try {
    request = ExpandRequest(request_header_, std::move(body_));
  } catch (const EFrameError& e) {
    log_.Info("refused a body from %s: %s", context_.peer.c_str(), e.what());
    Reply reply = TextReply(reply_code::kError, grx::Format("Неверное тело сообщения: %s"_w1251.data(), e.what()));
    reply.action = ReplyAction::kSendThenClose;
    return SendReply(std::move(reply));
  }
  body_ = {};
  dispatcher_.Handle(context_, std::move(request), [self = shared_from_this()](Reply reply) {
    // Posted back, so OnReply runs on the stream's executor whatever thread the dispatcher answers
    // from.
    asio::post(self->stream_->Executor(), [self, reply = std::move(reply)]() mutable { self->OnReply(std::move(reply)); });
  });
}

void FrameConnection::OnReply(Reply reply) {
  if (reply.session) {
    if (closed_) {
      // A session that arrives after close is detached at once instead of being kept.
      dispatcher_.Detach(reply.session, this);
      return;
    }
    context_.session = std::move(reply.session);
  }
  if (closed_) return;
  if (options_.delay_ms == 0) return SendReply(std::move(reply));
  delay_.expires_after(std::chrono::milliseconds(options_.delay_ms));
  delay_.async_wait([self = shared_from_this(), reply = std::move(reply)](std::error_code ec) mutable {
    // Close cancels the timer, and a cancelled wait closes rather than sending.
    if (ec) return self->Close();
    self->SendReply(std::move(reply));
  });
}

void FrameConnection::SendReply(Reply reply) {
  if (closed_) return;
  if (reply.action == ReplyAction::kCloseWithoutReply) return Close();
  std::shared_ptr<const std::vector<uint8_t>> frame;
  try {
    frame = std::make_shared<const std::vector<uint8_t>>(EncodeReply(reply, options_.corrupt_compressed));
  } catch (const std::exception& e) {
    log_.Info("cannot send a reply to %s: %s", context_.peer.c_str(), e.what());
    // An encoding failure closes the connection with no reply.
    return Close();
  }
  const bool close_after = reply.action == ReplyAction::kSendThenClose;
  stream_->WriteAll(std::move(frame), [self = shared_from_this(), close_after](std::error_code ec) {
    if (ec || close_after) return self->Close();
    // The next header is read only after a full write, so one connection handles one request at a
    // time.
    self->ReadHeader();
  });
}

void FrameConnection::Close() {
  if (closed_) return;
  closed_ = true;
  dispatcher_.ConnectionClosed(context_);
  context_.session.reset();
  delay_.cancel();
  stream_->Close();
  log_.Verbose("connection from %s closed", context_.peer.c_str());
  // Removed last, so a server waiting for the set to empty sees it gone only after the stream is
  // closed.
  connections_.Remove(this);
}

void ConnectionSet::Add(const std::shared_ptr<FrameConnection>& connection) {
  std::lock_guard lock(mutex_);
  // Weak pointers keyed by address: the set never keeps a connection alive, and Remove needs only
  // the raw pointer.
  connections_[connection.get()] = connection;
}

void ConnectionSet::Remove(const FrameConnection* connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
  if (connections_.empty()) empty_.notify_all();
}

void ConnectionSet::DisconnectAll() {
  std::vector<std::shared_ptr<FrameConnection>> live;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, weak] : connections_)
      if (auto c = weak.lock()) live.push_back(std::move(c));
  }
  // Connections are turned into strong pointers under the mutex and disconnected after it is
  // released; ones already destroyed are skipped.
  for (auto& c : live) c->Disconnect();
}

bool ConnectionSet::WaitEmpty(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return empty_.wait_for(lock, limit, [this] { return connections_.empty(); });
}

std::size_t ConnectionSet::Count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace qx
