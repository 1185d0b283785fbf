/*
 * Checks that RegistryIni finds sections and keys in any letter case and keeps untouched lines as
 * they were, line endings included. It also checks that changed or new keys are written as
 * "key=value", new sections are appended with CRLF, and values with edge spaces are quoted.
 * Section names, keys and values the format cannot hold are refused.
 */
#include "registry_ini.h"

#include <gtest/gtest.h>

namespace zpki::tool {
namespace {

TEST(RegistryIni, KeepsUntouchedLinesAndAddsKeysToTheirSection) {
  RegistryIni ini = RegistryIni::Parse(
      "; note\r\n[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles]\r\nCount = 1\r\n"
      "[Other]\nName=\"  kept  \"\n");
  EXPECT_EQ(ini.Value("hkey_current_user\\software\\pelmar\\zpki\\profiles", "COUNT"), "1");
  EXPECT_EQ(ini.Value("Other", "Name"), "  kept  ");
  ini.SetValue("HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles", "CurSel", "0");
  ini.SetValue("HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles", "count", "2");
  ini.SetValue("New", "Path", " blank ");
  // Setting an existing key rewrites its line with the caller's spelling "count" and no spaces,
  // and CurSel follows it. [Other] keeps its LF endings, and [New] is appended with CRLF.
  EXPECT_EQ(ini.Serialize(),
            "; note\r\n[HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles]\r\ncount=2\r\nCurSel=0\r\n"
            "[Other]\nName=\"  kept  \"\n[New]\r\nPath=\" blank \"\r\n");
  EXPECT_EQ(RegistryIni::Parse(ini.Serialize()).Value("New", "Path"), " blank ");
}

TEST(RegistryIni, RefusesWhatTheFormatCannotHold) {
  RegistryIni ini;
  EXPECT_THROW(ini.SetValue("S", "a=b", "v"), std::invalid_argument);
  EXPECT_THROW(ini.SetValue("S", "k", "two\nlines"), std::invalid_argument);
  EXPECT_THROW(ini.SetValue("S]", "k", "v"), std::invalid_argument);
}

}  // namespace
}  // namespace zpki::tool
