// The probe as a program, for tests: a copy of the executable in a folder of the test (it
// reads its settings file beside itself), run there with its output captured.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace grx::testing {

struct ProbeRun {
  std::string output;
  int status;
};

inline void InstallProbe(const std::string& folder) {
  const std::string copy = folder + "/grxprobe";
  std::filesystem::copy_file(GRXPROBE_EXE, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
}

// Runs the copy in that folder under a UTF-8 locale (the console text the probe converts to),
// with the library's logs in the same folder and the clock left alone.
inline ProbeRun RunProbe(const std::string& folder) {
  const std::string command = "cd " + folder + " && LANG=C.UTF-8 LC_ALL=C.UTF-8 GRXLINK_LOG_DIR=" + folder +
                              " GRXLINK_CLOCK_READONLY=1 ./grxprobe";
  std::FILE* pipe = popen(command.c_str(), "r");
  ProbeRun run{{}, -1};
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace grx::testing
