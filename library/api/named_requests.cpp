// Requests without table state: the interface structure, transactions, file download, and the
// named-request path they share with opening a table.
#include "api/byte_reader.h"
#include "api/error_codes.h"
#include "api/exchange.h"
#include "api/message_buffer.h"
#include "api/named_request.h"
#include "api/request_log.h"
#include "api/server_clock.h"
#include "api/session_calls.h"
#include "api/session_crypto.h"
#include "platform/format.h"

namespace grx {

namespace {

// These are the reply codes the server answers with a result block. For transactions and downloads
// 254 means rejected; for the structure request it is the only accepted code.
constexpr uint32_t kReplyOk = 0;
constexpr uint32_t kReplyAlt = 254;

bool IsTransactionType(uint32_t type) { return type == kMsgTransaction || type == kMsgTransactionIp; }

// Builds the body of a named request; gives the type and flags to send with.
void BuildNamedBody(TConnection& session, uint32_t& type, uint32_t& flags, const NamedRequest& r) {
  TOutStream& out = session.request;
  // Everything except a transaction with a provider goes unsigned.
  if (!session.HasProvider() || !IsTransactionType(type)) {
    // Access points turn both transaction types into the plain one with a time stamp and client
    // address; elsewhere only the IP variant carries the address.
    if (session.IsAccessPoint() && IsTransactionType(type)) {
      type = kMsgTransaction;
      out.WriteTime(EstimatedServerTime(session));
      out.WriteInt(r.client_address);
    } else if (type == kMsgTransactionIp) {
      out.WriteInt(r.client_address);
    }
    out.WriteStr(r.name);
    out.WriteStr(r.params);
    // Only table opening adds the complete flag, as one byte.
    if (type == kMsgOpenTable) out.WriteByte(r.complete ? 1 : 0);
    return;
  }
  // Signed transaction: all four fields, then the signature.
  out.WriteTime(EstimatedServerTime(session));
  out.WriteInt(r.client_address);
  out.WriteStr(r.name);
  out.WriteStr(r.params);
  std::vector<uint8_t> signed_out;
  // An access point replaces the body with the signer's output and marks the frame signed. Other
  // sessions keep the body, append the signer's output and use the signed-transaction type.
  if (session.IsAccessPoint()) {
    type = kMsgTransaction;
    flags = kSignedFlag;
    SignTransaction(session, out.Body(), false, signed_out);
    out.Clear();
    out.WriteBytes(signed_out.data(), signed_out.size());
  } else {
    type = kMsgSignedTransaction;
    SignTransaction(session, out.Body(), true, signed_out);
    out.WriteBytes(signed_out.data(), signed_out.size());
  }
}

}  // namespace

int32_t SendNamedRequest(TConnection& session, const NamedRequest& r, void** result) {
  uint32_t type = r.type;
  uint32_t flags = 0;
  int32_t code;
  // A non-empty request means table changes are waiting for a refresh, so the named request is
  // refused rather than mixed into that body.
  if (!session.request.Empty()) {
    code = kRefreshPending;
  } else {
    try {
      BuildNamedBody(session, type, flags, r);
    } catch (const std::exception& e) {
      // The half-built body is dropped so the next call does not see a pending request.
      session.request.Clear();
      session.last_error_text = IsCryptoError(e) ? CryptoErrorLogText(e) : std::string(e.what());
      return kCryptoError;
    }
    code = Exchange(session, type, flags);
    if (code == kOk) {
      // A reply without a result block is an unknown error and leaves *result untouched.
      if (!ReplyHoldsResultBlock(session)) {
        code = kUnknownError;
      } else {
        // Any other answer code is a server error, yet *result still points at the reply so the
        // caller can read its text.
        if (session.header[0] != kReplyOk && session.header[0] != kReplyAlt) code = kServerError;
        *result = session.ReplyBuffer();
      }
    }
  }
  // The parameters are printed with an explicit length because a string_view need not end with a
  // zero.
  LogResult(session,
            Format("%s - %s('%.*s')", MessageLogName(type), std::string(r.name).c_str(),
                   static_cast<int>(r.params.size()), r.params.data()),
            code);
  return code;
}

int32_t RequestStructure(TConnection& session, void** result) {
  int32_t code = kRefreshPending;
  if (session.request.Empty()) {
    code = Exchange(session, kMsgStructure, 0);
    if (code == kOk) {
      if (!ReplyHoldsResultBlock(session)) {
        code = kUnknownError;
      } else {
        *result = session.ReplyBuffer();
        // Structure accepts only 254; a 0 answer is a server error, with the block still returned.
        if (session.header[0] != kReplyAlt) code = kServerError;
      }
    }
  }
  LogResult(session, "GRXStructure", code);
  return code;
}

int32_t ExecTransaction(TConnection& session, std::string_view name, std::string_view params, char* message,
                        int32_t client_address) {
  if (session.log_level >= 2)
    session.LogFmt("GRXExecTrans(name=\"%.*s\", params=\"%.*s\")", static_cast<int>(name.size()), name.data(),
                   static_cast<int>(params.size()), params.data());
  void* reply = nullptr;
  // A non-zero client address selects the IP transaction type; the complete flag is written only
  // for table opening.
  const NamedRequest request{client_address != 0 ? kMsgTransactionIp : kMsgTransaction, name, params, client_address,
                             true};
  int32_t code = SendNamedRequest(session, request, &reply);
  // Accepted and server-error answers both put the reply text into the caller's buffer, cut to 255
  // bytes like the log copy below. A 254 answer turns success into a rejected transaction.
  if (code == kOk || code == kServerError) {
    const std::string text = ResultBlockText(session);
    CopyToMessageBuffer(message, text);
    if (code == kOk && session.header[0] == kReplyAlt) code = kTransactionRejected;
    if (session.log_level >= 2) {
      std::string shown(text.substr(0, kMessageBufferSize - 1));
      session.LogFmt("\tGRXExecTrans returned: \"%s\"", shown.c_str());
    }
  } else if (code == kCryptoError && !session.last_error_text.empty()) {
    CopyToMessageBuffer(message, session.last_error_text);
  }
  return code;
}

int32_t DownloadFile(TConnection& session, std::string_view dataset, std::string_view file_name, void** result) {
  // The data set goes where a name goes and the file name where parameters go.
  const NamedRequest request{kMsgGetExtData, dataset, file_name, 0, true};
  int32_t code = SendNamedRequest(session, request, result);
  if (code == kOk && session.header[0] == kReplyAlt) code = kTransactionRejected;
  return code;
}

}  // namespace grx
