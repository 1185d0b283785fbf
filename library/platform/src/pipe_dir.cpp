/*
 * Chooses and checks the folder that holds pipe socket files, and decides whether a host name
 * means this machine. PipeSocketDir takes GRXLINK_PIPE_DIR when it is set, and otherwise a
 * per-user folder under XDG_RUNTIME_DIR or /tmp. It creates the folder owner-only if it is
 * missing, then checks it before writing it to dir. Failures come back as PipeStatus values built
 * by PipeFailure or set directly.
 */
#include "platform/pipe_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace grx::platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// ASCII-only comparison: adding 32 turns 'A'..'Z' into 'a'..'z', and every other byte must match
// exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    const auto lower_x = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    const auto lower_y = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    if (lower_x != lower_y) return false;
  }
  return true;
}

PipeStatus MakeDir(const std::string& dir) {
  // EEXIST counts as success here; the callers' stat or lstat then checks that what exists is a
  // folder.
  if (::mkdir(dir.c_str(), S_IRWXU) == 0 || errno == EEXIST) return {};
  // A missing parent folder is a missing path, not a missing file.
  if (errno == ENOENT) return PipeStatus{pipe_code::kPathNotFound, ENOENT};
  return PipeFailure(errno);
}

}  // namespace

PipeStatus PipeSocketDir(std::string& dir) {
  const std::string chosen = Environment("GRXLINK_PIPE_DIR");
  if (!chosen.empty()) {
    if (const PipeStatus made = MakeDir(chosen); !made.Ok()) return made;
    struct stat facts{};
    if (::stat(chosen.c_str(), &facts) != 0) return PipeFailure(errno);
    if (!S_ISDIR(facts.st_mode)) return PipeFailure(ENOTDIR);
    dir = chosen;
    return {};
  }

  // With no runtime folder and effective uid 1000, the folder is "/tmp/grxpipe-1000"; otherwise it
  // is "<XDG_RUNTIME_DIR>/grxpipe".
  const std::string runtime = Environment("XDG_RUNTIME_DIR");
  const std::string fallback =
      runtime.empty() ? "/tmp/grxpipe-" + std::to_string(::geteuid()) : runtime + "/grxpipe";
  if (const PipeStatus made = MakeDir(fallback); !made.Ok()) return made;
  struct stat facts{};
  // lstat does not follow a symbolic link, so a link in place of the folder fails S_ISDIR. The
  // folder must also belong to the effective user and give no rights to group or others.
  if (::lstat(fallback.c_str(), &facts) != 0) return PipeFailure(errno);
  if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid() || (facts.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return PipeStatus{pipe_code::kAccessDenied, EACCES};
  dir = fallback;
  return {};
}

// Empty, "." and "localhost" (any case) always mean this machine.
bool IsThisMachine(std::string_view host) {
  if (host.empty() || host == "." || EqualsIgnoringCase(host, "localhost")) return true;
  char name[256] = {};
  // Passing one byte less than the buffer, which starts zeroed, keeps a terminator even when the
  // name is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  const std::string_view own(name);
  if (own.empty()) return false;
  // With a host name of "box.lan", both "BOX.LAN" and "box" match.
  return EqualsIgnoringCase(host, own) || EqualsIgnoringCase(host, own.substr(0, own.find('.')));
}

}  // namespace grx::platform
