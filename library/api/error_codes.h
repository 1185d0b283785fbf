// The library's result codes and their fixed texts. Thread-safe, constant data.
#pragma once

#include <cstdint>
#include <string_view>

namespace grx {

enum ErrorCode : int32_t {
  kOk = 0,
  kSetupError = -1,
  kConnectRejected = -2,
  kLogFileError = -3,
  kBadHandle = -4,
  kNotConnected = -5,
  kWriteError = -6,
  kReadError = -7,
  kServerError = -8,
  kOutOfMemory = -9,
  kZlibError = -10,
  kRefreshPending = -11,
  kRefreshEmpty = -12,
  kLogonRefused = -13,
  kBadTableHandle = -14,
  kTimeout = -15,
  kUnknownError = -16,
  kBadPointer = -17,
  kTransactionRejected = -18,
  kTooSlow = -19,
  kCryptoError = -20,
};

// The text of a code; codes outside -20..0 give the text of kUnknownError. The view's data()
// is zero-terminated static storage.
std::string_view ErrorText(int32_t code);

}  // namespace grx
