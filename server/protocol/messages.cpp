/*
 * Names the listener kinds for log lines and builds text replies whose body is one string from the
 * output stream.
 */
#include "protocol/messages.h"

#include "api/out_stream.h"

namespace qx {

const char* ListenerKindName(ListenerKind kind) { return kind == ListenerKind::kAccessPoint ? "ap" : "tcp"; }

Reply TextReply(uint32_t code, std::string_view text) {
  grx::TOutStream out;
  out.WriteStr(text);
  const auto body = out.Body();
  return Reply{code, {body.begin(), body.end()}, ReplyAction::kSend, nullptr};
}

}  // namespace qx
