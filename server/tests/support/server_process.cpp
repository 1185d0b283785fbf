/*
 * Starts qxserver as a child process with posix_spawn and reads what it prints. The constructor
 * sends the child's standard output to a pipe and its standard error to a file in the folder. It
 * then reads whole lines until the requested number of listening lines has appeared, noting the
 * tcp and ap ports. Stop ends the child with SIGTERM and drains the rest of the pipe into the same
 * lines, and the destructor kills a child that is still running. RunServerProgram is the one-shot
 * form: it feeds standard input, collects all output and waits for the exit status.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/temp_dir.h"

extern char** environ;

namespace qx::testing {

namespace {

// The pointers point into the strings of args, so args must outlive the result and stay unchanged;
// the trailing null ends the list as exec expects.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Retries waitpid until it reaps the child. A normal exit gives its code; otherwise 128 plus the
// signal number, so a SIGKILL gives 137.
int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ServerProcess::ServerProcess(const std::string& folder, const std::vector<std::string>& args, int listeners) {
  std::vector<std::string> all{QXSERVER_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(all);
  int out[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 action gives the child its own descriptor
  // 1, which dup2 leaves without close-on-exec.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  stderr_path_ = folder + "/qxserver.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Standard error goes to a file, truncated on each start, so its text can be quoted when the
  // program ends before listening.
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or read would never see end of file when the
  // child exits and the loop below could wait forever.
  close(out[1]);
  stdout_fd_ = out[0];
  if (rc != 0) throw std::runtime_error("cannot start " + all[0]);

  std::string pending;
  int seen = 0;
  char buffer[512];
  // Lines are assembled from arbitrary chunks in pending, and a partial line waits there for its
  // newline. Every line is kept in lines_, but only lines with the listening prefix count toward
  // listeners.
  while (seen < listeners) {
    const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
    if (n <= 0) {
      Stop();
      throw std::runtime_error("qxserver ended before listening: " + grx::testing::ReadFile(stderr_path_));
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      lines_.push_back(line);
      const std::string prefix = "qxserver: listening ";
      if (line.rfind(prefix, 0) != 0) continue;
      ++seen;
      const bool ap = line.compare(prefix.size(), 3, "ap ") == 0;
      if (!ap && line.compare(prefix.size(), 4, "tcp ") != 0) continue;  // a pipe or a serial line
      // The port is the number after the last colon, so a line ending in ":5000" gives 5000; pipe
      // and serial lines count as listeners but give no port.
      const auto port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
      (ap ? ap_port_ : plain_port_) = port;
    }
  }
}

// Gives the rest of the first matching line after the kind and its space, so for kind "pipe" and
// the line "qxserver: listening pipe X" it gives "X".
std::string ServerProcess::Listening(const std::string& kind) const {
  const std::string prefix = "qxserver: listening " + kind + " ";
  for (const std::string& line : lines_)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return {};
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    // SIGKILL ends and reaps a child the test never stopped, without waiting for its orderly
    // shutdown.
    kill(pid_, SIGKILL);
    WaitStatus(pid_);
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

int ServerProcess::Stop() {
  // Only the first call signals and reaps; pid_ is reset, so later calls give -1.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int status = WaitStatus(pid_);
  pid_ = -1;
  // What the program printed after its listening lines.
  char buffer[512];
  std::string rest;
  // The child has exited, so this read ends at end of file; a last fragment without a newline is
  // not added to lines_.
  for (ssize_t n; (n = read(stdout_fd_, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
    lines_.push_back(rest.substr(0, end));
  return status;
}

std::pair<int, std::string> RunServerProgram(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> all{QXSERVER_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(all);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + all[0]);
  if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write to qxserver");
  // Closing the write end gives the child end of file on its standard input.
  close(in[1]);
  std::string output;
  char buffer[512];
  // Output is read to end of file before waiting, so the child never blocks on a full pipe while
  // the parent waits.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  return {WaitStatus(pid), output};
}

}  // namespace qx::testing
