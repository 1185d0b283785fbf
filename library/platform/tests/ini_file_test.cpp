/*
 * Tests IniDocument's in-memory parsing, lookup, editing and serialising, then IniFile's reading
 * and writing of a file on disk. The document tests parse sample text, look values up without
 * regard to case, and check the exact bytes Serialize produces after edits. A fuzz test feeds
 * random bytes through a parse, serialise and parse cycle. The IniFile fixture gives each test a
 * fresh temporary folder and checks line endings, permissions, links, pipes, size limits, and that
 * failed writes leave the path as it was.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <random>

#include "platform/win1251.h"
#include "testing/temp_dir.h"

namespace grx::platform {
namespace {

using grx::testing::ReadFile;
using grx::testing::TempDir;
using grx::testing::WriteFile;

// Converts test text to Windows-1251, so names and values are bytes in the file's code page.
std::string W(std::string_view utf8) { return text::Utf8ToCp1251(utf8); }

// The shapes met in practice: a preamble, comments, blanks around names, LF and CR LF line
// ends, quoted values, switched-off "#" keys, a line without "=", duplicate keys and
// sections, and Windows-1251 names.
std::string SampleFile() {
  return "; settings\n"
         "orphan=before any section\r\n"
         "[General]\r\n"
         "  IdViewMode = 2  \r\n"
         "Quoted=\"  padded  \"\n"
         "Half=\"open\n"
         "#BOARDS=TQBR\n"
         "; commented=out\n"
         "flag\n"
         "=nameless\n"
         "Dup=first\n"
         "dup=second\n"
         "\n" +
         W("[ Профиль ]\n"
           "Ключ=Значение\n") +
         "[general]\n"
         "IdViewMode=9\n";
}

// Sections and keys match without regard to case, and the first section and first key of a
// repeated name win. Values are trimmed, and an enclosing pair of quotes is removed while the
// blanks inside are kept. Lines starting with ';' are comments, while '#' starts an ordinary key.
// Entries before any header, or with no name, cannot be read.
TEST(IniDocumentTest, ReadsSingleValuesAsTheProfileReaderDoes) {
  const IniDocument document = IniDocument::Parse(SampleFile());
  struct Case {
    std::string section;
    std::string key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"general", "IDVIEWMODE", "2"},  // case, blanks, and the first of two sections
      {"General", "Quoted", "  padded  "},
      {"General", "Half", "\"open"},  // one quote is not an enclosing pair
      {"General", "#BOARDS", "TQBR"},
      {"General", "; commented", std::nullopt},
      {"General", "flag", ""},
      {"General", "", std::nullopt},
      {"General", "dup", "first"},
      {W("пРОФИЛЬ"), W("КЛЮЧ"), W("Значение")},
      {"General", "orphan", std::nullopt},
      {"Missing", "IdViewMode", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(document.Value(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST(IniDocumentTest, ReadsSectionsAsWrittenInFileOrder) {
  const IniDocument document = IniDocument::Parse(SampleFile());
  std::vector<std::string> lines;
  // Line() rebuilds each entry as key=value without the blanks. Comments and the nameless line are
  // left out, and the later [general] section adds none of its entries.
  for (const IniEntry& entry : document.Section("GENERAL")) lines.push_back(entry.Line());
  EXPECT_EQ(lines, (std::vector<std::string>{"IdViewMode=2", "Quoted=\"  padded  \"", "Half=\"open",
                                             "#BOARDS=TQBR", "flag", "Dup=first", "dup=second"}));
  // Each name appears once, in its first spelling and with its blanks trimmed.
  EXPECT_EQ(document.SectionNames(), (std::vector<std::string>{"General", W("Профиль")}));
  EXPECT_TRUE(document.Section("Missing").empty());
}

TEST(IniDocumentTest, SectionHeaderForms) {
  struct Case {
    const char* line;
    std::vector<std::string> sections;
  };
  const Case cases[] = {
      {"[a]trailing text", {"a"}},
      {"[a]b]", {"a]b"}},  // the name ends at the last bracket
      {"  [  spaced  ]  ", {"spaced"}},
      {"[]", {""}},
      {"[no closing bracket", {}},
      {"x[a]", {}},
  };
  // Only a line that starts, after blanks, with '[' and holds a later ']' counts as a header.
  for (const Case& c : cases) EXPECT_EQ(IniDocument::Parse(c.line).SectionNames(), c.sections) << c.line;
}

TEST(IniDocumentTest, UpdatingAValueRewritesOnlyItsLine) {
  IniDocument document = IniDocument::Parse("; head\n[A]\nKey = old\n\n[B]\r\nx=1");
  document.SetValue("a", "KEY", "new value");
  // Serialize ends every line, the last included, with CR LF. Only the updated line changes, and
  // it keeps the key's stored spelling Key.
  EXPECT_EQ(document.Serialize(), "; head\r\n[A]\r\nKey=new value\r\n\r\n[B]\r\nx=1\r\n");
}

TEST(IniDocumentTest, NewKeysFollowTheSectionsLastEntryAndNewSectionsGoLast) {
  IniDocument document = IniDocument::Parse("[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\n");
  document.SetValue("A", "y", "2");
  document.SetValue("B", "z", "3");
  document.SetValue(W("Новая"), W("ключ"), W("значение"));
  // y lands after the comment and before the blank line, and the new section is appended with no
  // blank line before it.
  EXPECT_EQ(document.Serialize(),
            "[A]\r\nx=1\r\n; note\r\ny=2\r\n\r\n[B]\r\nz=3\r\n" + W("[Новая]\r\nключ=значение\r\n"));
  EXPECT_EQ(document.Value(W("НОВАЯ"), W("КЛЮЧ")), W("значение"));
}

TEST(IniDocumentTest, RefusesNamesAndValuesTheFormatCannotHold) {
  struct Case {
    std::string section, key, value;
  };
  const Case cases[] = {
      {"A", "", "v"},          {"A", "   ", "v"},         {"A", "k=x", "v"},
      {"A", "[k]", "v"},       {"A", ";k", "v"},          {"A", "k", "line\nbreak"},
      {"A", "k", "cr\rhere"},  {"A\n[B]", "k", "v"},      {"A", std::string("k\0", 2), "v"},
      {"A", "k", std::string("v\0", 2)},
  };
  for (const Case& c : cases) {
    IniDocument document = IniDocument::Parse("[A]\r\nk=1\r\n");
    // Each refusal throws and leaves the document exactly as parsed.
    EXPECT_THROW(document.SetValue(c.section, c.key, c.value), EIniFileError) << c.key << "=" << c.value;
    EXPECT_EQ(document.Serialize(), "[A]\r\nk=1\r\n");
  }
}

TEST(IniDocumentTest, ErasesKeysAndEverySectionOfAName) {
  IniDocument document = IniDocument::Parse("[A]\nx=1\n; c\n[B]\ny=2\n[a]\nz=3\n");
  // Keys match without regard to case, and a second erase finds nothing and returns false.
  EXPECT_TRUE(document.EraseKey("B", "Y"));
  EXPECT_FALSE(document.EraseKey("B", "y"));
  // EraseSection drops both [A] and [a] with all their lines, the comment included; erasing B's
  // only key keeps B's header.
  EXPECT_TRUE(document.EraseSection("A"));
  EXPECT_FALSE(document.EraseSection("A"));
  EXPECT_EQ(document.Serialize(), "[B]\r\n");
}

TEST(IniDocumentTest, AnyBytesParseAndSurviveARewriteUnchanged) {
  // Bytes that matter to the reader, plus arbitrary ones.
  const std::string alphabet = std::string("[]=;\"#\r\n\t \0", 11) + "az\xC0\xFF";
  // A fixed seed makes every run see the same inputs. About one byte in four is arbitrary, and the
  // rest come from the alphabet.
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 200, '\0');
    for (char& c : bytes)
      c = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    const IniDocument first = IniDocument::Parse(bytes);
    const IniDocument second = IniDocument::Parse(first.Serialize());
    ASSERT_EQ(first.SectionNames(), second.SectionNames());
    for (const std::string& name : first.SectionNames()) {
      const auto a = first.Section(name);
      const auto b = second.Section(name);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].Line(), b[i].Line());
        ASSERT_EQ(first.Value(name, a[i].key), second.Value(name, a[i].key));
      }
    }
    // After one round the text is stable: serialising the reparsed document gives the same bytes.
    ASSERT_EQ(second.Serialize(), first.Serialize());
  }
}

TEST(FoldCase1251Test, FoldsLatinAndCyrillicLettersOnly) {
  // Letters fold to lower case, while digits, '_', '№' and the no-break space stay as they are.
  EXPECT_EQ(FoldCase1251(W("ABCXYZ АБВЯ ЁЇІЎЂЃЉЊЌЋЏЈҐЄЅ 09_№\u00A0")),
            W("abcxyz абвя ёїіўђѓљњќћџјґєѕ 09_№\u00A0"));
  EXPECT_TRUE(SameName1251(W("Ёлка"), W("ёЛКА")));
  EXPECT_FALSE(SameName1251("a", "ab"));
}

class IniFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Each test gets a fresh temporary folder, and path_ names a file inside it.
  std::string path_ = dir_.File("settings.ini");
};

TEST_F(IniFileTest, WritesCreateTheFileWithCrLfLinesAndReadBack) {
  IniFile file(path_);
  EXPECT_EQ(file.ReadString("General", "IdViewMode", "1"), "1");  // no file yet
  file.WriteString("General", "IdViewMode", "2");
  file.WriteString("ifc_Demo", "tbl_ORDERS", "\"  spaced  \"");
  EXPECT_EQ(ReadFile(path_), "[General]\r\nIdViewMode=2\r\n[ifc_Demo]\r\ntbl_ORDERS=\"  spaced  \"\r\n");
  // Quotes are written to the file as given and stripped on reading.
  EXPECT_EQ(file.ReadString("ifc_demo", "TBL_orders", ""), "  spaced  ");
  EXPECT_EQ(file.ReadSections(), (std::vector<std::string>{"General", "ifc_Demo"}));
  EXPECT_TRUE(file.SectionExists("GENERAL"));
  // Only the settings file is left in the folder: the replacement leaves no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

TEST_F(IniFileTest, DeletingWhatIsNotThereCreatesNothing) {
  IniFile file(path_);
  file.EraseSection("General");
  file.DeleteKey("General", "x");
  EXPECT_FALSE(std::filesystem::exists(path_));
  WriteFile(path_, "[General]\nx=1\n");
  file.DeleteKey("General", "y");
  EXPECT_EQ(ReadFile(path_), "[General]\nx=1\n");  // untouched, LF ends and all
  // A real deletion rewrites the whole file with CR LF ends, keeping the emptied header.
  file.DeleteKey("general", "X");
  EXPECT_EQ(ReadFile(path_), "[General]\r\n");
}

TEST_F(IniFileTest, KeepsTheFilesPermissions) {
  WriteFile(path_, "[A]\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  // Rewriting keeps the file's 0640 mode.
  IniFile(path_).WriteString("A", "k", "v");
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, WritesThroughASymbolicLink) {
  const std::string target = dir_.File("real.ini");
  WriteFile(target, "[A]\n");
  std::filesystem::create_symlink(target, path_);
  // The write goes to the link's target, and the link stays a link.
  IniFile(path_).WriteString("A", "k", "v");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(ReadFile(target), "[A]\r\nk=v\r\n");
}

TEST_F(IniFileTest, WriteFailuresThrowAndLeaveThingsAsTheyWere) {
  // A missing folder or an empty path makes the write throw.
  EXPECT_THROW(IniFile(dir_.File("no/such/folder/x.ini")).WriteString("A", "k", "v"), EIniFileError);
  EXPECT_THROW(IniFile("").WriteString("A", "k", "v"), EIniFileError);
  // A path that is not a readable regular file is never replaced by one holding only the
  // new key.
  std::filesystem::create_directory(path_);
  EXPECT_THROW(IniFile(path_).WriteString("A", "k", "v"), EIniFileError);
  EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST_F(IniFileTest, APipeAtThePathReadsAsEmptyWithoutBlocking) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  IniFile file(path_);
  // Reading a FIFO that has no writer returns the default without blocking.
  EXPECT_EQ(file.ReadString("A", "k", "default"), "default");
  EXPECT_TRUE(file.ReadSections().empty());
}

TEST_F(IniFileTest, AnOversizedFileIsNeitherReadNorReplaced) {
  WriteFile(path_, "[A]\r\nk=v\r\n");
  // With the file one byte over kMaxFileBytes, reading returns the default, writing throws and the
  // size is unchanged.
  std::filesystem::resize_file(path_, IniFile::kMaxFileBytes + 1);
  IniFile file(path_);
  EXPECT_EQ(file.ReadString("A", "k", "none"), "none");
  EXPECT_THROW(file.WriteString("A", "k", "w"), EIniFileError);
  EXPECT_EQ(std::filesystem::file_size(path_), IniFile::kMaxFileBytes + 1);
}

}  // namespace
}  // namespace grx::platform
