/*
 * Builds the data for the client's error message boxes from a library code, the server's text and
 * the failing operation, and pulls the server's text out of a result block.
 */
#include "model/error_report.h"

#include <cstring>

#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

TErrorReport ReportError(const GRXApi& api, std::string_view caption, int32_t code, std::string_view server_text,
                         std::string_view operation) {
  TErrorReport report;
  report.Caption = caption.empty() ? std::string(kErrorCaption) : std::string(caption);
  const char* library_text = api.GRXErrorMsg(code);
  std::string text = grx::Format("Код %d: %s"_w1251.data(), code, library_text != nullptr ? library_text : "");
  // The operation is named only when the call failed on the client's side. It is left out for
  // success and for the two codes where the server itself answered.
  if (code != 0 && code != GRX_E_SERVER && code != GRX_E_TRANS_REJECTED) {
    text += " [";
    text += operation;
    text += "]";
  }
  text += "\r\r";
  text += server_text;
  report.Text = std::move(text);
  report.Icon = code == 0 ? TReportIcon::kInformation : TReportIcon::kError;
  return report;
}

std::string ServerMessage(int32_t code, const void* block) {
  if (code != GRX_E_SERVER && code != GRX_E_TRANS_REJECTED && code != GRX_E_SLOW && code != kNotSupportedCode)
    return {};
  if (block == nullptr) return {};
  int32_t count = 0;
  // The first four bytes hold the byte count and are read with memcpy, so the block needs no
  // alignment. A count of zero or less gives empty text. The bytes are copied into the string, so
  // the result does not depend on the block staying alive.
  std::memcpy(&count, block, 4);
  if (count <= 0) return {};
  return std::string(static_cast<const char*>(block) + 4, static_cast<std::size_t>(count));
}

}  // namespace qx
