// The client's one way of telling the user about a failed library call, as data: the caption,
// the text and the icon of the message box that the window shows. Also the server's error text
// taken from a result block. Pure functions; thread-safe as far as GRXErrorMsg is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "binding/grx_api.h"

namespace qx {

enum class TReportIcon : uint8_t { kInformation, kWarning, kError };

struct TErrorReport {
  std::string Caption;
  std::string Text;
  TReportIcon Icon = TReportIcon::kError;

  friend bool operator==(const TErrorReport&, const TErrorReport&) = default;
};

// The user interface's standard caption of an error box, used when a report has none.
inline constexpr std::string_view kErrorCaption = "Error";

// The report of a call that returned `code`: "Код <code>: <library text>", the operation in
// square brackets unless the server itself answered (0, -8, -18), and the server's text after
// a blank line. Code 0 is a success with a message (information icon); every other code an
// error.
TErrorReport ReportError(const GRXApi& api, std::string_view caption, int32_t code, std::string_view server_text,
                         std::string_view operation);

// The server's text that the library leaves in a result block after -8, -18, -19 and the
// binding's -34; empty for other codes, for no block and for an empty one. `block` is a result
// block as the library lends it (a 32-bit byte count and the bytes).
std::string ServerMessage(int32_t code, const void* block);

}  // namespace qx
