// Root of the library's exception families.
//
// Each module raises exceptions of its own family (ESocketError, EZlibError, EPipeError,
// ECommError, EValidataError, ...), all derived from Exception. A message is Windows-1251
// text; HelpContext carries a numeric code where the failing facility gives one (the socket
// code for ESocketError, 0 otherwise). The exports map families to error codes in one place.
#pragma once

#include <stdexcept>
#include <string>

namespace grx {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message, int help_context = 0)
      : std::runtime_error(message), help_context_(help_context) {}

  int HelpContext() const noexcept { return help_context_; }

 private:
  int help_context_;
};

}  // namespace grx
