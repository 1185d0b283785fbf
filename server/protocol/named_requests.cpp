// Transactions and file downloads: the Dispatcher's named requests that carry no table state.
#include "api/byte_reader.h"
#include "api/out_stream.h"
#include "engine/transaction_runner.h"
#include "os/data_files.h"
#include "platform/format.h"
#include "platform/win1251.h"
#include "protocol/dispatcher.h"

namespace qx {

namespace {

using grx::Format;

}  // namespace

// Skips a prefix that depends on the listener and message type, then reads the name and parameter
// string. It runs the transaction as the session's user. Accepted gives kOk, rejected gives kData
// with the outcome text, and an unknown name gives kError.
Reply Dispatcher::Transaction(ServerSession& s, const Request& r) {
  grx::ByteReader in(r.body);
  // Access-point transactions and signed ones (whose signature, already checked, follows the
  // parameters) carry the time stamp and the client address.
  if (s.Kind() == ListenerKind::kAccessPoint || r.type == message_type::kSignedTransaction) {
    // The time stamp and the address are read only to move past them; neither value is used here.
    in.ReadTime();
    in.ReadInt();  // client address
  } else if (r.type == message_type::kTransactionIp) {
    in.ReadInt();
  }
  const std::string name = in.ReadStr();
  const std::string params = in.ReadStr();
  const TransactionDef* t = market_.Definition().FindTransaction(name);
  if (!t) return TextReply(reply_code::kError, Format("Транзакция %s не найдена"_w1251.data(), name.c_str()));
  // The outcome decides both the log line and the reply code; its text is returned to the client
  // either way.
  const TransactionOutcome outcome = RunTransaction(market_, *t, params, s.Who());
  log_.Verbose("session %llu: %s %s", static_cast<unsigned long long>(s.Id()), name.c_str(),
               outcome.accepted ? "accepted" : "rejected");
  return TextReply(outcome.accepted ? reply_code::kOk : reply_code::kData, outcome.text);
}

// Reads a dataset name and a file name. Every refusal is a kData text reply, never kError. On
// success the body is an int32 length followed by the file's bytes.
Reply Dispatcher::Download(const Request& r) {
  grx::ByteReader in(r.body);
  const std::string dataset = in.ReadStr();
  const std::string file = in.ReadStr();
  const auto refuse = [](std::string text) { return TextReply(reply_code::kData, text); };
  if (options_.data_root.empty()) return refuse(std::string("Загрузка файлов на этом сервере не настроена"_w1251));
  // The size cap is passed down, so an oversized file comes back as kTooLarge rather than being
  // read whole.
  const DataFileResult result = ReadDataSetFile(options_.data_root, dataset, file, options_.max_download_bytes);
  switch (result.error) {
    case DataFileError::kNone: break;
    // Unsafe names and links get the same reply and are the only refusals logged.
    case DataFileError::kUnsafeName:
    case DataFileError::kLink:
      log_.Info("download refused: unsafe name \"%s\" / \"%s\"", dataset.c_str(), file.c_str());
      return refuse(Format("Недопустимое имя набора данных или файла: \"%s\" / \"%s\""_w1251.data(), dataset.c_str(),
                           file.c_str()));
    case DataFileError::kNotFound:
      return refuse(Format("Файл %s в наборе данных %s не найден"_w1251.data(), file.c_str(), dataset.c_str()));
    case DataFileError::kNotRegular:
      return refuse(Format("%s в наборе данных %s не является файлом"_w1251.data(), file.c_str(), dataset.c_str()));
    case DataFileError::kTooLarge:
      return refuse(Format("Файл %s слишком велик для загрузки"_w1251.data(), file.c_str()));
    case DataFileError::kUnreadable:
      return refuse(Format("Файл %s не удаётся прочитать"_w1251.data(), file.c_str()));
  }
  grx::TOutStream out;
  out.WriteInt(static_cast<int32_t>(result.bytes.size()));
  out.WriteBytes(result.bytes.data(), result.bytes.size());
  const auto body = out.Body();
  // A download reply carries no session and keeps the connection open.
  return Reply{reply_code::kOk, {body.begin(), body.end()}, ReplyAction::kSend, nullptr};
}

}  // namespace qx
