// EValidataError, the exception family of the crypto layer, and the one check that turns a
// library result into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace grx {

// A failed crypto operation: the Windows-1251 message, the library's or the layer's code,
// and the name of the operation that failed. The session writes it as
// "<message> [<function name>: 0x<code>]".
class EValidataError : public Exception {
 public:
  EValidataError(const std::string& message, uint32_t error_code, std::string function_name)
      : Exception(message), error_code_(error_code), function_name_(std::move(function_name)) {}

  uint32_t ErrorCode() const noexcept { return error_code_; }
  const std::string& FunctionName() const noexcept { return function_name_; }

 private:
  uint32_t error_code_;
  std::string function_name_;
};

// 0 returns; any other code raises EValidataError with CryptoErrorText of the code.
void CheckCryptoResult(int32_t code, std::string_view function_name);

// "%s [%s: 0x%x]" of an error: message, function name, code.
std::string ValidataErrorLogText(const EValidataError& error);

}  // namespace grx
