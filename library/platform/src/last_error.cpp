#include "platform/last_error.h"

#include <cerrno>
#include <cstring>

namespace grx::platform {

int LastError() { return errno; }

void SetLastError(int code) { errno = code; }

std::string SystemErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace grx::platform
