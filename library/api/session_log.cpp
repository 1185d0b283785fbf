/*
 * Keeps one session's log file. Open and Close swap the file under the lock, and Line builds the
 * stamped line and writes it with one fwrite while holding that same lock. CleanNamePart prepares
 * the pieces of the log file name.
 */
#include "api/session_log.h"

#include "platform/clock.h"

namespace grx {

TSessionLog::TSessionLog() : formats_(platform::CurrentLocaleFormats()) {}

TSessionLog::~TSessionLog() = default;

bool TSessionLog::Open(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  // Mode "ab" appends and writes CR LF unchanged; reset closes any file opened before.
  file_.reset(std::fopen(path.c_str(), "ab"));
  return file_ != nullptr;
}

void TSessionLog::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  file_.reset();
}

void TSessionLog::Line(std::string_view text, bool flush) {
  std::lock_guard<std::mutex> guard(lock_);
  // With no open file, lines are dropped without any error.
  if (!file_) return;
  std::string line;
  line.reserve(text.size() + 32);
  line += '[';
  line += platform::FormatDateTime(platform::LocalNow(), formats_);
  line += "] ";
  line += text;
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), file_.get());
  if (flush) std::fflush(file_.get());
}

std::string CleanNamePart(std::string_view text) {
  // Trimming takes blanks and control characters alike.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (text.starts_with(kDevicePrefix)) text.remove_prefix(kDevicePrefix.size());
  std::string out(text);
  for (char& c : out) {
    // The test is ASCII only, so a byte such as 0xE9 also becomes "_".
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) c = '_';
  }
  return out;
}

}  // namespace grx
