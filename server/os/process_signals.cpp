/*
 * Blocks SIGINT and SIGTERM in the constructing thread, so that threads created later inherit the
 * mask, and takes those signals with sigwait. ReadSecretLine turns terminal echo off around one
 * getline and then restores it.
 */
#include "os/process_signals.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace qx {

namespace {

sigset_t ShutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

ShutdownSignals::ShutdownSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = ShutdownSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int ShutdownSignals::WaitForShutdown() {
  const sigset_t set = ShutdownSet();
  int signal = 0;
  // sigwait gives nonzero on failure, and it is simply called again.
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

bool ReadSecretLine(std::string& line) {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter the user typed was not echoed, so the newline is written here.
    std::cerr << '\n';
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ok;
}

}  // namespace qx
