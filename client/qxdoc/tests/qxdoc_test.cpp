// qxdoc as a program: the built binary run in a temporary folder, against saved descriptions
// and against the scripted peer.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_interface.h"
#include "model/tests/block_builder.h"
#include "model/vorna_iface.h"
#include "platform/win1251.h"
#include "testing/scripted_peer.h"
#include "testing/temp_dir.h"

namespace qx {
namespace {

using grx::testing::ReadFile;
using grx::testing::ResultBlock;
using grx::testing::ScriptedPeer;
using grx::testing::TempDir;
using grx::testing::WriteFile;

// Result of one run: the exit status, or -1 when the process did not exit normally, and everything
// it printed.
struct QxdocRun {
  int status;
  std::string output;  // stdout and stderr
};

class QxdocTest : public ::testing::Test {
 protected:
  // Runs the built binary through the shell inside the temporary folder, with a UTF-8 locale and
  // the log folder pointed into that folder. Because of 2>&1, the output holds stdout and stderr
  // together. The arguments are pasted in unquoted, so they must not need shell quoting.
  QxdocRun Qxdoc(const std::string& arguments) {
    const std::string command = "cd " + dir_.Path() + " && LANG=C.UTF-8 LC_ALL=C.UTF-8 GRXLINK_LOG_DIR=" + dir_.Path() +
                                " GRXLINK_CLOCK_READONLY=1 " + QXDOC_EXE + " " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    QxdocRun run{-1, {}};
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
  }

  TempDir dir_;
};

// Converts UTF-8 source text to Windows-1251, the encoding the descriptions and documents carry.
std::string W(std::string_view utf8) { return grx::text::Utf8ToCp1251(utf8); }

// One enum, one table with an input and four outputs of several types and attributes, and one
// transaction. Two texts hold a NUL byte inside them; it comes from the explicit string nul,
// because a literal would end at it.
test::IfaceDef FullInterface() {
  const std::string nul(1, '\0');
  return {.name = "EXCH",
          .caption = W("Биржа"),
          .enums = {{.name = "Side", .size = 1, .constants = {W("B=Покупка") + nul + "Buy", W("S=Продажа")}}},
          .tables = {{.name = "ORDERS",
                      .inputs = {{.name = "BOARD", .size = 4}},
                      .outputs = {{.name = "ORDERNO", .size = 10, .type = ftInteger, .attrs = 0x01},
                                  {.name = "SECCODE", .size = 12, .attrs = 0x02},
                                  {.name = "BUYSELL", .size = 1, .enum_name = "Side"},
                                  {.name = "PRICE", .size = 9, .type = ftFloat}},
                      .flags = 0x01,
                      .caption = W("Заявки") + nul + W("Все заявки")}},
          .transactions = {{.name = "ORDER", .inputs = {{.name = "QTY", .size = 5, .type = ftInteger}}}}};
}

// The document ExportInterface writes for the description, and the same document from qxdoc,
// both without the two lines that name the program and the moment of writing.
struct Documents {
  std::string expected;
  std::string written;
};

// Splits on CRLF, keeping each terminator with its line; a last line without CRLF is kept whole.
// It drops the Generator meta line and the footer line that starts with <font size=-1>.
std::string WithoutVaryingLines(const std::string& html) {
  std::string out;
  std::size_t start = 0;
  while (start < html.size()) {
    std::size_t end = html.find("\r\n", start);
    end = end == std::string::npos ? html.size() : end + 2;
    const std::string_view line(html.data() + start, end - start);
    if (!line.starts_with("<meta name=\"Generator\"") && !line.starts_with("<font size=-1>")) out += line;
    start = end;
  }
  return out;
}

// First checks that the written file has the qxdoc generator line, the footer and the closing
// tags. Both documents are then stripped of those lines so that the rest can be compared byte for
// byte.
Documents Compare(const std::string& description, const std::string& html_file) {
  std::ostringstream expected;
  ExportInterface(*ReadInterface(description), expected, TDateTimeValue{2004, 2, 1, 9, 30, 0}, TRegionalSettings{});
  const std::string written = ReadFile(html_file);
  EXPECT_NE(written.find("<meta name=\"Generator\" content=\"qxdoc"), std::string::npos);
  EXPECT_NE(written.find(W("<font size=-1>Документ создан при помощи QXClient ")), std::string::npos);
  EXPECT_TRUE(written.ends_with("</body>\r\n</html>\r\n"));
  return {WithoutVaryingLines(expected.str()), WithoutVaryingLines(written)};
}

// Runs once with an interface that has nothing in it and once with the full one. A successful run
// must print nothing at all.
TEST_F(QxdocTest, DocumentsSavedDescriptions) {
  for (const test::IfaceDef& def : {test::IfaceDef{.name = "EMPTY", .caption = ""}, FullInterface()}) {
    const std::string description = test::Description(def);
    WriteFile(dir_.File("saved.bin"), description);
    const QxdocRun run = Qxdoc("--structure saved.bin out.html");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    const Documents documents = Compare(description, dir_.File("out.html"));
    EXPECT_EQ(documents.written, documents.expected) << def.name;
  }
}

// The peer answers in order: logon accepted, the structure request with reply 254 carrying the
// description as a result block, then logoff. The parameter file uses CRLF endings and has a blank
// line between entries.
TEST_F(QxdocTest, DocumentsAServerAndSavesItsDescription) {
  ScriptedPeer peer;
  const std::string description = test::Description(FullInterface());
  peer.Reply(0);                                   // logon
  peer.Reply(254, ResultBlock(description));       // structure
  peer.Reply(0);                                   // logoff
  WriteFile(dir_.File("server.txt"), "HOST=" + peer.HostPort() + "\r\nSERVICE=qx\r\n\r\nSYNCTIME=0\r\n");
  const QxdocRun run = Qxdoc("--params server.txt doc.html --save-structure saved.bin");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(dir_.File("saved.bin")), description);
  const Documents documents = Compare(description, dir_.File("doc.html"));
  EXPECT_EQ(documents.written, documents.expected);
  // Only the request types of the structure fetch and the logoff are checked; the first frame is
  // the logon.
  const auto frames = peer.Requests();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].type_word, 2u);   // structure
  EXPECT_EQ(frames[2].type_word, 10u);  // logoff
}

// Each failure message shows the library code (-2 for the logon, -8 for the fetch), and the
// server's own text follows on a new line.
TEST_F(QxdocTest, LibraryAndServerFailuresAreShownWithTheirCodes) {
  {
    ScriptedPeer peer;
    peer.ReplyText(252, "go away");  // the logon is rejected
    WriteFile(dir_.File("server.txt"), "HOST=" + peer.HostPort() + "\nSERVICE=qx\nSYNCTIME=0\n");
    const QxdocRun run = Qxdoc("--params server.txt doc.html");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.output.find("qxdoc: cannot connect: code -2: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\ngo away"), std::string::npos) << run.output;
  }
  {
    ScriptedPeer peer;
    peer.Reply(0);
    // The server text is sent in Windows-1251 and looked for in UTF-8, which shows that the tool
    // converts it for the console.
    peer.ReplyText(5, "Описание недоступно"_w1251.data());  // converted for the console
    peer.Reply(0);
    WriteFile(dir_.File("server.txt"), "HOST=" + peer.HostPort() + "\nSERVICE=qx\nSYNCTIME=0\n");
    const QxdocRun run = Qxdoc("--params server.txt doc.html --save-structure saved.bin");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.output.find("cannot fetch the interface description: code -8: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nОписание недоступно"), std::string::npos) << run.output;
    // Even after the failed fetch, the third request is a logoff. Neither output file may exist
    // afterwards.
    EXPECT_EQ(peer.WaitForRequests(3)[2].type_word, 10u);  // still logged off
    EXPECT_FALSE(std::filesystem::exists(dir_.File("saved.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("doc.html")));
  }
}

// Each case gives the expected exit status and a piece of text the output must contain.
TEST_F(QxdocTest, ClearErrorsForBadArgumentsAndFiles) {
  // Forty bytes of a full description make a cut-off file that must fail to read with status 2.
  // ok.bin holds the description of a default interface, and empty.txt holds only blank lines.
  WriteFile(dir_.File("cut.bin"), test::Description(FullInterface()).substr(0, 40));
  WriteFile(dir_.File("ok.bin"), test::Description({}));
  WriteFile(dir_.File("empty.txt"), "\r\n\r\n");
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"", 1, "qxdoc: give exactly one of --params and --structure\nUsage:"},
      {"--params", 1, "qxdoc: --params needs a file name\n"},
      {"--params a.txt --structure b.bin out.html", 1, "give exactly one of"},
      {"--structure ok.bin", 1, "qxdoc: no output file given\n"},
      {"--structure ok.bin a.html b.html", 1, "more than one output file: b.html"},
      {"--structure ok.bin out.html --save-structure x.bin", 1, "--save-structure goes with --params"},
      {"--verbose --structure ok.bin out.html", 1, "unknown option --verbose"},
      {"--structure missing.bin out.html", 2, "qxdoc: structure file 'missing.bin' does not exist or is not a file\n"},
      {"--params missing.txt out.html", 2, "qxdoc: parameter file 'missing.txt' does not exist"},
      {"--params empty.txt out.html", 2, "qxdoc: parameter file 'empty.txt' holds no parameter lines\n"},
      {"--structure cut.bin out.html", 2, "qxdoc: the interface description of 'cut.bin' is unreadable: "},
      {"--structure ok.bin no/such/folder/out.html", 4, "qxdoc: "},
  };
  for (const Case& c : cases) {
    const QxdocRun run = Qxdoc(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
  // --help exits with 0 and starts with the usage text.
  const QxdocRun help = Qxdoc("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("Usage:\n  qxdoc --params FILE")) << help.output;
}

}  // namespace
}  // namespace qx
