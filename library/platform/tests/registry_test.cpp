/*
 * Tests the INI-backed registry: how its file is chosen from the environment, how key paths are
 * normalized, and how values and subkeys are read and written. Keys are backslash paths stored as
 * sections and matched regardless of case and stray separators. The fixture gives each test a
 * fresh temporary file and a Registry bound to it. Tests write that file directly to control what
 * is read.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace grx::platform {
namespace {

using grx::testing::ReadFile;
using grx::testing::ScopedEnv;
using grx::testing::TempDir;
using grx::testing::WriteFile;

TEST(RegistryPathTest, EnvironmentChoosesTheFile) {
  struct Case {
    std::string registry, xdg, home, expected;
  };
  const Case cases[] = {
      {"/r/registry.ini", "/x", "/h", "/r/registry.ini"},
      {"", "/x", "/h", "/x/grxlink/registry.ini"},
      {"", "relative/x", "/h", "/h/.config/grxlink/registry.ini"},  // not absolute: ignored
      {"", "", "/h/", "/h/.config/grxlink/registry.ini"},
  };
  for (const Case& c : cases) {
    const ScopedEnv registry("GRXLINK_REGISTRY", c.registry);
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(Registry::DefaultFilePath(), c.expected) << c.registry << "|" << c.xdg << "|" << c.home;
  }
}

// Leading and trailing blanks and backslashes are dropped, and doubled separators collapse, while
// inner spaces such as "A B" stay. A path of only separators becomes empty.
TEST(RegistryKeyPathTest, Normalizes) {
  EXPECT_EQ(NormalizeKeyPath(" \\HKEY_CURRENT_USER\\\\Software\\A B\\ "), "HKEY_CURRENT_USER\\Software\\A B");
  EXPECT_EQ(NormalizeKeyPath("\\\\"), "");
}

class RegistryTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Members initialize in declaration order, so dir_ must come before path_, and path_ before
  // registry_.
  std::string path_ = dir_.File("registry.ini");
  Registry registry_{path_};
};

// When two sections normalize to the same key, only the first is used, so the second's uniquely
// named value is not found. Surrounding double quotes are stripped but inner blanks kept. A parent
// key does not expose a child's values.
TEST_F(RegistryTest, ReadsValuesWhateverTheCaseOfPathsAndNames) {
  WriteFile(path_,
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
            "RegisteredOwner=Ivan Petrov\r\n"
            "Quoted=\" x \"\r\n"
            "[hkey_local_machine\\software\\microsoft\\windows nt\\currentversion\\]\r\n"
            "RegisteredOrganization=hidden by the first section\r\n");
  const std::string key = "hkey_local_machine\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\";
  EXPECT_EQ(registry_.ReadValue(key, "registeredowner"), "Ivan Petrov");
  EXPECT_EQ(registry_.ReadValue(key, "Quoted"), " x ");
  EXPECT_EQ(registry_.ReadValue(key, "RegisteredOrganization"), std::nullopt);
  EXPECT_EQ(registry_.ReadValue("HKEY_LOCAL_MACHINE\\Software", "RegisteredOwner"), std::nullopt);
  EXPECT_EQ(Registry(dir_.File("missing.ini")).ReadValue(key, "RegisteredOwner"), std::nullopt);
}

// A write to a differently cased, slash-terminated form of an existing key appends to that section
// and keeps its first spelling; lines end in CRLF. An empty key path, value name or file path
// throws EIniFileError.
TEST_F(RegistryTest, WritingCreatesFoldersAndReusesTheKeysSection) {
  Registry nested(dir_.File("config/grxlink/registry.ini"));
  nested.WriteValue("HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles\\0", "Name", "first");
  nested.WriteValue("hkey_current_user\\software\\pelmar\\ZPKI\\profiles\\0\\", "Path", "/p");
  EXPECT_EQ(ReadFile(nested.FilePath()),
            "[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles\\0]\r\nName=first\r\nPath=/p\r\n");
  EXPECT_THROW(registry_.WriteValue("\\", "Name", "v"), EIniFileError);
  EXPECT_THROW(registry_.WriteValue("HKEY_CURRENT_USER\\X", "", "v"), EIniFileError);
  EXPECT_THROW(Registry("").WriteValue("HKEY_CURRENT_USER\\X", "Name", "v"), EIniFileError);
}

// Each direct child is listed once, and "1" appears although only a deeper section names it.
// "ProfilesOther" and "Prof" are not children or keys of "Profiles", because a match must end at a
// separator.
TEST_F(RegistryTest, ListsDirectSubkeysAndImplicitParents) {
  WriteFile(path_,
            "[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles\\0]\n"
            "[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles\\1\\Deeper]\n"
            "[hkey_current_user\\software\\pelmar\\zpki\\profiles\\0]\n"
            "[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\ProfilesOther]\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n");
  EXPECT_EQ(registry_.ListSubkeys("HKEY_CURRENT_USER\\SOFTWARE\\PELMAR\\zpki\\Profiles"),
            (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(registry_.ListSubkeys(""), (std::vector<std::string>{"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}));
  EXPECT_TRUE(registry_.ListSubkeys("HKEY_CURRENT_USER\\Nothing").empty());
  EXPECT_TRUE(registry_.KeyExists("hkey_current_user\\software\\pelmar\\zpki\\profiles\\1"));
  EXPECT_TRUE(registry_.KeyExists("HKEY_LOCAL_MACHINE\\Software"));
  EXPECT_FALSE(registry_.KeyExists("HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Prof"));
}

}  // namespace
}  // namespace grx::platform
