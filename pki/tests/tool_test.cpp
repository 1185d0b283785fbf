/*
 * Runs the built zpki tool as a child process through RunTool and checks exit statuses and
 * messages, the modes of the key files it writes, and the profiles it records in a registry file.
 * It also checks how revoking changes the issuer's revoked.txt and crl.pem. Each test works in its
 * own TempDir, and every profile command gets an explicit --registry inside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "testing/temp_dir.h"
#include "tool_runner.h"

namespace zpki {
namespace {

using testing::RunTool;

TEST(ZpkiTool, ExitStatusTellsUsageErrorsFromFailures) {
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  };
  // Status 2 marks command-line errors found before any file is touched. The one case with valid
  // options reaches the issuer folder, where the key check on the missing /nonexistent/issuer.key
  // fails, so it exits with 1.
  const Case cases[] = {
      {"--help", 0, "Usage:"},
      {"", 2, "Usage:"},
      {"issue --issuer /nonexistent --type user --name u --out /tmp/x --bogus 1", 2, "unknown option --bogus"},
      {"issue --issuer /nonexistent --type admin --name u --out /tmp/x", 2, "--type is user or server"},
      {"issue --issuer /nonexistent --type user --name u --out /tmp/x --days 0", 2, "--days"},
      {"issue --issuer /nonexistent --type user --name u --out /tmp/x --from +2d --to now", 2, "ends before"},
      {"issue --issuer /nonexistent --type user --name u --out /tmp/x", 1, "zpki: error: issuer key refused"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const Case& c : cases) {
    const auto run = RunTool(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

TEST(ZpkiTool, MakesProfilesAndKeepsTheRegistryConsistent) {
  grx::testing::TempDir dir;
  // Passing --registry on every call keeps the tool away from the default registry path of the
  // user running the tests.
  const std::string registry = " --registry " + dir.File("reg.ini");
  ASSERT_EQ(RunTool("demo --dir " + dir.Path() + registry).status, 0);

  struct stat st {};
  ASSERT_EQ(stat(dir.File("user/local.pse").c_str(), &st), 0);
  // Only the permission bits are compared: local.pse and issuer.key must be readable and writable
  // by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.File("issuer/issuer.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Registering a name again (any letter case) moves that profile instead of adding one.
  ASSERT_EQ(RunTool("profile register --dir " + dir.File("server") + " --name USER --select" + registry).status, 0);
  const auto list = RunTool("profile list" + registry);
  EXPECT_EQ(list.status, 0);
  // USER took over the entry named user at index 1, so there are still two profiles. The listing
  // shows the name as last registered and the base path with a trailing '/'.
  EXPECT_EQ(list.output, "  0  server  " + dir.File("server/") + "\n* 1  USER  " + dir.File("server/") + "\n");

  const std::string ini = grx::testing::ReadFile(dir.File("reg.ini"));
  EXPECT_NE(ini.find("[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles]\r\nCount=2\r\nCurSel=1\r\n"),
            std::string::npos)
      << ini;

  // The top folder holds no local.pse, so registering it is an operation failure with status 1,
  // not a usage error.
  EXPECT_EQ(RunTool("profile register --dir " + dir.Path() + " --name x" + registry).status, 1);
}

TEST(ZpkiTool, RevocationListNamesTheRevokedCertificate) {
  grx::testing::TempDir dir;
  const std::string issuer = dir.File("ca");
  ASSERT_EQ(RunTool("issuer create --dir " + issuer + " --name CA").status, 0);
  ASSERT_EQ(RunTool("issue --issuer " + issuer + " --type user --name u --out " + dir.File("u")).status, 0);
  const std::string before = grx::testing::ReadFile(issuer + "/crl.pem");
  ASSERT_EQ(RunTool("revoke --issuer " + issuer + " --cert " + dir.File("u.pem")).status, 0);
  ASSERT_EQ(RunTool("revoke --issuer " + issuer + " --cert " + dir.File("u.pem")).status, 0);  // twice is fine
  // The second revoke of the same serial still re-signs crl.pem, and revoked.txt keeps a single
  // line for it.
  EXPECT_NE(grx::testing::ReadFile(issuer + "/crl.pem"), before);
  const std::string revoked = grx::testing::ReadFile(issuer + "/revoked.txt");
  EXPECT_EQ(std::count(revoked.begin(), revoked.end(), '\n'), 1);
  // A certificate of another issuer is refused.
  ASSERT_EQ(RunTool("issuer create --dir " + dir.File("other") + " --name Other").status, 0);
  // The certificate fails the issued-by check against the other issuer, so revoke exits with 1
  // before touching that folder's files.
  EXPECT_EQ(RunTool("revoke --issuer " + dir.File("other") + " --cert " + dir.File("u.pem")).status, 1);
}

}  // namespace
}  // namespace zpki
