// Runs the zpki tool for tests and captures what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zpki::testing {

struct ToolRun {
  int status = -1;  // exit status
  std::string output;  // standard output and error
};

inline ToolRun RunTool(const std::string& arguments) {
  ToolRun run;
  const std::string command = std::string("'") + ZPKI_TOOL + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace zpki::testing
