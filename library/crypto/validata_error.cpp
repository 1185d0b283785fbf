/*
 * Turns nonzero library results into EValidataError and formats such errors for logs. A negative
 * code is kept as its unsigned bit pattern, so -1 is logged as 0xffffffff.
 */
#include "crypto/validata_error.h"

#include "crypto/vcerterr.h"
#include "platform/format.h"

namespace grx {

void CheckCryptoResult(int32_t code, std::string_view function_name) {
  if (code == 0) return;
  throw EValidataError(CryptoErrorText(code), static_cast<uint32_t>(code), std::string(function_name));
}

std::string ValidataErrorLogText(const EValidataError& error) {
  return Format("%s [%s: 0x%x]", error.what(), error.FunctionName().c_str(), error.ErrorCode());
}

}  // namespace grx
