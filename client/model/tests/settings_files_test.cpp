// The client's settings files: escaping of stored parameter strings, the settings and logon
// profile files on disk, and where the files live.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/client_settings.h"
#include "model/logon_profiles.h"
#include "model/param_escaping.h"
#include "model/settings_location.h"
#include "testing/temp_dir.h"

namespace qx {
namespace {

using grx::testing::ReadFile;
using grx::testing::TempDir;
using grx::testing::WriteFile;

// Storing wraps the text in double quotes, writes a newline as %0A and a percent as %%, and
// doubles each embedded quote. ParamsFromStored reverses all three.
TEST(ParamEscapingTest, StoredFormAndRoundTrips) {
  EXPECT_EQ(StoredParams("a\nb%c"), "\"a%0Ab%%c\"");
  EXPECT_EQ(StoredParams("say \"hi\""), "\"say \"\"hi\"\"\"");
  // Trace: %41 gives A, %zz a blank, %% a percent and the cut-off %4 another blank, so the result
  // is "A % ".
  EXPECT_EQ(ParamsFromStored("\"%41%zz%%%4\""), "A % ");  // invalid and cut-off pairs give blanks
  // A stored text without surrounding quotes is still decoded.
  EXPECT_EQ(ParamsFromStored("unquoted%09"), "unquoted\t");

  // The samples cover the empty text, edge blanks, an embedded NUL and a control byte, percent
  // with quotes and CR LF, a lone quote, a text that already looks escaped, and bytes above 127.
  // Each must come back unchanged after storing and reading.
  const std::string samples[] = {"",
                                 "  fixed width  ",
                                 std::string("nul\0and\x1F", 8),
                                 "100% \"quoted\" \r\n",
                                 "\"",
                                 "%%0A",
                                 "\xC0\xFF high bytes"};
  // Streaming the sample into the failure message shows which one broke.
  for (const std::string& params : samples) EXPECT_EQ(ParamsFromStored(StoredParams(params)), params) << params;
}

TEST(ClientSettingsTest, LastParametersSurviveTheFile) {
  TempDir dir;
  TClientSettings settings(dir.File("qxclient.ini"));
  // With no file yet, a read gives the empty text rather than failing.
  EXPECT_EQ(settings.ReadLastParams("IFACE", "ORDERS", true), "");
  // The explicit length 14 keeps the trailing NUL, which a plain literal would cut off.
  const std::string params = std::string("  SBER\"1\"\n50%\0", 14);
  settings.SaveLastParams("IFACE", "ORDERS", true, params);
  settings.SaveLastParams("IFACE", "ORDER", false, "trn");
  // The file shows the layout: section ifc_ plus the interface name, key tbl_ or trn_ plus the
  // table name depending on the flag, CR LF line ends, and the NUL stored as %00.
  EXPECT_EQ(ReadFile(settings.Path()),
            "[ifc_IFACE]\r\ntbl_ORDERS=\"  SBER\"\"1\"\"%0A50%%%00\"\r\ntrn_ORDER=\"trn\"\r\n");
  // Lower-case names find the values written under upper-case ones.
  EXPECT_EQ(settings.ReadLastParams("iface", "orders", true), params);
  EXPECT_EQ(settings.ReadLastParams("IFACE", "ORDER", false), "trn");
  // ORDER was saved with the flag false, so reading it with true looks under tbl_ORDER and finds
  // nothing.
  EXPECT_EQ(settings.ReadLastParams("IFACE", "ORDER", true), "");
}

TEST(ClientSettingsTest, GeneralValuesAndTheirDefaults) {
  TempDir dir;
  TClientSettings settings(dir.File("qxclient.ini"));
  // These are the defaults when nothing is stored.
  EXPECT_EQ(settings.ReadIdViewMode(), 1);
  EXPECT_EQ(settings.ReadGetExtData(), "DataSet\\FileName");
  settings.WriteIdViewMode(2);
  settings.WriteGetExtData("DATA.FILE.TXT");
  EXPECT_EQ(settings.ReadIdViewMode(), 2);
  EXPECT_EQ(settings.ReadGetExtData(), "DATA.FILE.TXT");
  // Each of these values reads back as the default 1, and a file with bare LF line ends is still
  // parsed.
  for (const char* bad : {"3", "-1", "x", ""}) {
    WriteFile(settings.Path(), std::string("[General]\nIdViewMode=") + bad + "\n");
    EXPECT_EQ(settings.ReadIdViewMode(), 1) << bad;
  }
  // A write into a folder that does not exist fails quietly.
  TClientSettings nowhere(dir.File("missing/qxclient.ini"));
  // Saving into a folder that does not exist does not throw, and the read that follows finds
  // nothing, so nothing was written.
  EXPECT_NO_THROW(nowhere.SaveLastParams("I", "T", true, "x"));
  EXPECT_EQ(nowhere.ReadLastParams("I", "T", true), "");
}

TEST(LogonProfilesTest, SelectorListsProfilesSortedWithoutGeneral) {
  TempDir dir;
  TLogonProfiles profiles(dir.File("qxclientLogon.ini"));
  // Even without a file, the selector holds the new-profile entry first.
  EXPECT_EQ(profiles.SelectorEntries(), std::vector<std::string>{"< New profile >"});
  WriteFile(profiles.Path(), "[General]\nProfile=a\n[b]\nHOST=1\n[A]\nHOST=2\n");
  std::vector<std::string> entries = profiles.SelectorEntries();
  // After the fixed first entry, names sort ignoring case ("A" before "b"), and the [General]
  // section is left out.
  EXPECT_EQ(entries, (std::vector<std::string>{"< New profile >", "A", "b"}));
  // Index 1 is "A", which matches the stored Profile=a.
  EXPECT_EQ(profiles.InitialSelection(entries), 1u);  // "Profile" compares ignoring case
  // Only the exact spelling "General" is hidden; section names compare ignoring case in the
  // file, so "general" also holds the last profile's name.
  WriteFile(profiles.Path(), "[b]\nHOST=1\n[general]\nProfile=B\n");
  entries = profiles.SelectorEntries();
  EXPECT_EQ(entries, (std::vector<std::string>{"< New profile >", "b", "general"}));
  // Profile=B in "general" selects "b" at index 1.
  EXPECT_EQ(profiles.InitialSelection(entries), 1u);
  WriteFile(profiles.Path(), "[General]\nProfile=gone\n[b]\nHOST=1\n");
  // A stored name that matches no entry selects index 0, the new-profile entry.
  EXPECT_EQ(profiles.InitialSelection(profiles.SelectorEntries()), 0u);
}

TEST(LogonProfilesTest, SavingRenamesReplacesAndNeverStoresThePassword) {
  TempDir dir;
  TLogonProfiles profiles(dir.File("qxclientLogon.ini"));
  WriteFile(profiles.Path(), "[h:s u]\nHOST=h\nSERVICE=s\nUSERID=u\nPASSWORD=old\n[h2:s u]\nSTALE=1\n");
  // ProfileLines returns the section's KEY=value lines in file order, with the stored password as
  // it is.
  EXPECT_EQ(profiles.ProfileLines("h:s u"), (TParamLines{"HOST=h", "SERVICE=s", "USERID=u", "PASSWORD=old"}));

  // Editing HOST renames the profile; a second line of a key keeps the first line's value.
  const std::string name = profiles.SaveProfile(
      "h:s u", {"HOST=h2", "SERVICE=s", "USERID=u", "PASSWORD=secret", "host=other", "no key here", "#BOARDS=X"});
  // The name is built from HOST, SERVICE and USERID as "host:service user".
  EXPECT_EQ(name, "h2:s u");
  EXPECT_EQ(profiles.SelectorEntries(), (std::vector<std::string>{"< New profile >", "h2:s u"}));  // STALE is gone
  // Kept: the password with its value blanked and the #BOARDS line. Dropped: the second host line
  // and the line without "=".
  EXPECT_EQ(profiles.ProfileLines("h2:s u"), (TParamLines{"HOST=h2", "SERVICE=s", "USERID=u", "PASSWORD=", "#BOARDS=X"}));
  EXPECT_EQ(ReadFile(profiles.Path()).find("secret"), std::string::npos);
  // Saving also records the new name as the last profile, so it is selected.
  EXPECT_EQ(profiles.InitialSelection(profiles.SelectorEntries()), 1u);

  // A new profile erases nothing else; parameters without an address give the name ":".
  EXPECT_EQ(profiles.SaveProfile("< New profile >", {"TIMEOUT=1"}), ":");
  // The h2:s u profile still has its five lines.
  EXPECT_EQ(profiles.ProfileLines("h2:s u").size(), 5u);
  EXPECT_EQ(profiles.ProfileLines(":"), TParamLines{"TIMEOUT=1"});
}

TEST(SettingsLocationTest, BesideTheExecutableElseTheUsersConfiguration) {
  struct Case {
    TSettingsDirFacts facts;
    std::string expected;
  };
  // A true second fact picks the executable's folder. Otherwise an absolute first base gets
  // /qxclient added. A relative or empty base falls back to home plus /.config/qxclient. With no
  // home either, the executable's folder is used again.
  const Case cases[] = {
      {{"/opt/qx", true, "/xdg", "/home/u"}, "/opt/qx"},
      {{"/opt/qx", false, "/xdg", "/home/u"}, "/xdg/qxclient"},
      {{"/opt/qx", false, "relative", "/home/u"}, "/home/u/.config/qxclient"},
      {{"/opt/qx", false, "", "/home/u"}, "/home/u/.config/qxclient"},
      {{"/opt/qx", false, "", ""}, "/opt/qx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseSettingsDir(c.facts), c.expected);

  // The settings name is the executable's base name, cut at its last dot, plus .ini.
  EXPECT_EQ(SettingsFileNameFor("/opt/qx", "/usr/bin/qxclient"), "/opt/qx/qxclient.ini");
  EXPECT_EQ(SettingsFileNameFor("/cfg", "/usr/bin/qx.client"), "/cfg/qx.ini");
  // The logon file inserts Logon before .ini in the same folder.
  EXPECT_EQ(LogonFileNameFor("/cfg/qxclient.ini"), "/cfg/qxclientLogon.ini");
}

}  // namespace
}  // namespace qx
