// The thread's last system error (errno), read, set, saved and restored explicitly, and its
// message text.
#pragma once

#include <string>

namespace grx::platform {

int LastError();
void SetLastError(int code);

// The system's message text for an error code (no trailing line break).
std::string SystemErrorText(int code);

// Keeps the last error across a block that may change it.
class SavedLastError {
 public:
  SavedLastError() : code_(LastError()) {}
  int Code() const { return code_; }
  void Restore() const { SetLastError(code_); }

 private:
  int code_;
};

}  // namespace grx::platform
