// TSessionLog: the log file of one session.
//
// Each line is "[<short date> <long time>] <text>" and CR LF, stamped in the locale's formats.
// A text holding line breaks (the header block) is written unchanged. Lines stay in the file
// buffer unless written with flush (or a flushed line follows). The lock serialises whole
// lines, so lines from several threads never interleave; all members are thread-safe.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/locale_format.h"

namespace grx {

class TSessionLog {
 public:
  TSessionLog();
  ~TSessionLog();
  TSessionLog(const TSessionLog&) = delete;
  TSessionLog& operator=(const TSessionLog&) = delete;

  // Appends to an existing file or creates it; false when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  void Close();

  void Line(std::string_view text, bool flush = false);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  std::mutex lock_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  platform::LocaleFormats formats_;
};

// Part of a log file name: blanks at both ends and a leading device prefix (\\.\) removed,
// every character but A-Z, a-z, 0-9 and "_" replaced by "_".
std::string CleanNamePart(std::string_view text);

}  // namespace grx
