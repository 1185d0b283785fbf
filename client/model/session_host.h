// TSessionHost: what a session object asks of the window that holds it. The session produces
// status texts, warnings and error reports; the host shows them (the main window in the
// desktop client, a recorder in tests, the console in tools).
//
// Called on the thread that uses the session (the user-interface thread).
#pragma once

#include <optional>
#include <string_view>

#include "model/error_report.h"

namespace qx {

class TSessionHost {
 public:
  virtual ~TSessionHost() = default;
  // Shows a status text; nullopt clears the status line (warnings of the reference loading
  // stay, see KeepsStatusText).
  virtual void SetStatusText(std::optional<std::string_view> text) = 0;
  // A session was marked broken: its entry in the session selector is drawn anew (in red).
  virtual void RedrawSelector() = 0;
  // Shows a report modally and in the foreground.
  virtual void ShowReport(const TErrorReport& report) = 0;
};

// A host that shows nothing, for sessions driven without a window.
class TSilentSessionHost : public TSessionHost {
 public:
  void SetStatusText(std::optional<std::string_view>) override {}
  void RedrawSelector() override {}
  void ShowReport(const TErrorReport&) override {}
};

}  // namespace qx
