/*
 * Formats printf-style messages and prints each as one line stamped with local time to the
 * millisecond; Info and Verbose both format and pass the text to Write, which does nothing without
 * a stream.
 */
#include "app/server_log.h"

#include <cstdarg>

#include "platform/clock.h"
#include "platform/format.h"

namespace qx {

void ServerLog::Write(const std::string& text) {
  if (!out_) return;
  const auto now = grx::platform::LocalNow();
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "[%04u-%02u-%02u %02u:%02u:%02u.%03u] %s\n", unsigned{now.year}, unsigned{now.month},
               unsigned{now.day}, unsigned{now.hour}, unsigned{now.minute}, unsigned{now.second},
               unsigned{now.millisecond}, text.c_str());
  // Flushing after every line makes each line visible at once.
  std::fflush(out_);
}

void ServerLog::Info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = grx::FormatV(format, args);
  va_end(args);
  Write(text);
}

void ServerLog::Verbose(const char* format, ...) {
  if (!verbose_) return;
  va_list args;
  va_start(args, format);
  const std::string text = grx::FormatV(format, args);
  va_end(args);
  Write(text);
}

}  // namespace qx
