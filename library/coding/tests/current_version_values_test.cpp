/*
 * Tests ReadCurrentVersionValue against an INI-form registry file in a temporary directory, which
 * each test writes before reading or leaves absent. The fixture's Read supplies the platform, an
 * optional alternate name and the kStandIns fallbacks. The cases pin down which key each platform
 * reads, the order of name, alternate and fallbacks, and the buffer limit on values.
 */
#include "coding/current_version_values.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace grx::machine {
namespace {

using grx::testing::TempDir;
using grx::testing::WriteFile;

// Fallback values for Read; RegisteredOrganization finds none here, so it reads empty without the
// file.
const CurrentVersionStandIns kStandIns = {"Debian GNU/Linux 12 (bookworm)", "Ivan Petrov", ""};

class CurrentVersionValuesTest : public ::testing::Test {
 protected:
  void WriteRegistry(const std::string& bytes) { WriteFile(registry_.FilePath(), bytes); }
  std::string Read(const char* name, const char* alternate = nullptr, OsPlatform platform = OsPlatform::kOther,
                   const CurrentVersionStandIns& stand_ins = kStandIns) const {
    return ReadCurrentVersionValue(registry_, platform, name, alternate, stand_ins);
  }

  TempDir dir_;
  platform::Registry registry_{dir_.File("registry.ini")};
};

TEST_F(CurrentVersionValuesTest, ReadsTheKeyOfThePlatform) {
  WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
      "RegisteredOwner=NT owner\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\r\n"
      "RegisteredOwner=9x owner\r\n");
  // Value names match regardless of case; kNt and kOther read the Windows NT key, and kWindows9x
  // and kWin32s read the other one.
  EXPECT_EQ(Read("registeredowner", nullptr, OsPlatform::kNt), "NT owner");
  EXPECT_EQ(Read("RegisteredOwner", nullptr, OsPlatform::kOther), "NT owner");
  EXPECT_EQ(Read("RegisteredOwner", nullptr, OsPlatform::kWindows9x), "9x owner");
  EXPECT_EQ(Read("RegisteredOwner", nullptr, OsPlatform::kWin32s), "9x owner");
}

TEST_F(CurrentVersionValuesTest, NameThenAlternateThenStandIns) {
  WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
      "ProductName=Product\r\n"
      "RegisteredOrganization=Exchange\r\n");
  EXPECT_EQ(Read("Version", "ProductName"), "Product");
  EXPECT_EQ(Read("ProductName", "Version"), "Product");
  EXPECT_EQ(Read("Version"), "Debian GNU/Linux 12 (bookworm)");  // stand-in once the file has none
  EXPECT_EQ(Read("RegisteredOrganization"), "Exchange");         // the file overrides a stand-in
  EXPECT_EQ(Read("RegisteredOwner"), "Ivan Petrov");
  EXPECT_EQ(Read("NoSuchValue", "RegisteredOwner"), "Ivan Petrov");  // the alternate's stand-in
  EXPECT_EQ(Read("NoSuchValue"), "");
  // A null name gives an empty result even when the alternate exists in the file.
  EXPECT_EQ(Read(nullptr, "ProductName"), "");
}

TEST_F(CurrentVersionValuesTest, AValueThatDoesNotFitTheBufferIsNotPresent) {
  // A value counts only if its text plus terminating zero fits kValueBufferBytes; one byte longer
  // and it is treated as absent, so the lookup moves on to the alternate or the fallback.
  const std::string fits(kValueBufferBytes - 1, 'a');  // with its zero: exactly the buffer
  const std::string too_long(kValueBufferBytes, 'b');
  WriteRegistry("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
                "Version=" + fits + "\r\n"
                "ProductName=" + too_long + "\r\n"
                "RegisteredOwner=" + too_long + "\r\n");
  EXPECT_EQ(Read("Version"), fits);
  EXPECT_EQ(Read("ProductName", "Version"), fits);
  EXPECT_EQ(Read("RegisteredOwner"), "Ivan Petrov");
  const CurrentVersionStandIns long_stand_ins = {too_long, too_long, ""};
  // A fallback that is too long is dropped the same way, leaving an empty result.
  EXPECT_EQ(Read("ProductName", nullptr, OsPlatform::kOther, long_stand_ins), "");
}

TEST_F(CurrentVersionValuesTest, WithoutAFileOnlyStandInsAnswer) {
  EXPECT_EQ(Read("Version", "ProductName"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(Read("RegisteredOrganization"), "");
  // With no file and empty fallbacks even a known name reads empty.
  EXPECT_EQ(Read("Version", nullptr, OsPlatform::kNt, CurrentVersionStandIns{}), "");
}

}  // namespace
}  // namespace grx::machine
