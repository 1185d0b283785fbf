// The pipe folder and the host names that mean this machine.
#include "platform/pipe_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "testing/temp_dir.h"

namespace grx::platform {
namespace {

using grx::testing::ScopedEnv;
using grx::testing::TempDir;

// Returns the permission and special bits, or 0 when lstat fails, so a missing path never matches
// 0700. lstat describes a symlink itself, not its target.
unsigned ModeOf(const std::string& path) {
  struct stat facts{};
  if (lstat(path.c_str(), &facts) != 0) return 0;
  return facts.st_mode & 07777;
}

// The variable names the folder directly, and it is created with mode 0700. Only the last
// component is created, so a missing parent gives kPathNotFound.
TEST(PipeSocketDir, UsesTheChosenFolderAndCreatesIt) {
  TempDir dir;
  ScopedEnv chosen("GRXLINK_PIPE_DIR", dir.File("pipes"));
  std::string found;
  ASSERT_TRUE(PipeSocketDir(found).Ok());
  EXPECT_EQ(found, dir.File("pipes"));
  EXPECT_EQ(ModeOf(found), 0700u);

  ScopedEnv missing_parent("GRXLINK_PIPE_DIR", dir.File("no/pipes"));
  EXPECT_EQ(PipeSocketDir(found).code, pipe_code::kPathNotFound);
}

// With the variable empty, the folder is grxpipe under XDG_RUNTIME_DIR. An existing one is
// accepted only while it is a real directory of mode 0700.
TEST(PipeSocketDir, DefaultFolderIsPrivateOrRefused) {
  TempDir dir;
  ScopedEnv unset("GRXLINK_PIPE_DIR", "");
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path());
  std::string found;
  ASSERT_TRUE(PipeSocketDir(found).Ok());
  EXPECT_EQ(found, dir.File("grxpipe"));
  EXPECT_EQ(ModeOf(found), 0700u);

  // Opened to others (by mistake or by someone else): another user could reach the pipes.
  ASSERT_EQ(chmod(found.c_str(), 0770), 0);
  EXPECT_EQ(PipeSocketDir(found).code, pipe_code::kAccessDenied);

  // A link in its place is refused as well, wherever it points.
  ASSERT_EQ(rmdir(dir.File("grxpipe").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("target").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("grxpipe").c_str()), 0);
  EXPECT_EQ(PipeSocketDir(found).code, pipe_code::kAccessDenied);
}

TEST(IsThisMachine, AcceptsOnlyNamesOfThisMachine) {
  char name[256] = {};
  // Passing sizeof name - 1 leaves the last byte zero, so the name stays terminated even if
  // truncated.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& host : {std::string(""), std::string("."), std::string("localhost"), std::string("LOCALHOST"),
                                  std::string(name), upper})
    EXPECT_TRUE(IsThisMachine(host)) << host;
  // Names that merely start like an accepted one, and other loopback addresses, are rejected.
  for (const std::string& host : {std::string("srv"), std::string(".."), std::string("127.0.0.2"),
                                  std::string(name) + "x", std::string("localhost.evil")})
    EXPECT_FALSE(IsThisMachine(host)) << host;
}

}  // namespace
}  // namespace grx::platform
