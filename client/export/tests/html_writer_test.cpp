/*
 * Tests THtmlWriter, which opens an html tag when constructed and closes whatever is still open
 * when destroyed. Written runs a lambda against a writer on a string stream and reads the text
 * only after the writer's scope ends, so the closing tags are part of the result. The cases cover
 * which tags end their lines, closing in reverse order, EndTag with nothing open, row and cell
 * attributes, the head's meta lines, and file creation.
 */
#include "export/html_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/temp_dir.h"

namespace qx {
namespace {

std::string Written(const std::function<void(THtmlWriter&)>& write) {
  std::ostringstream out;
  {
    // The writer lives only in this block, so its destructor writes the remaining closing tags
    // before str() is read.
    THtmlWriter writer(out);
    write(writer);
  }
  return out.str();
}

TEST(HtmlWriterTest, BlockTagsGetLineEndsInlineTagsDoNot) {
  // Block tags such as p and h3 end their open and close tags with CR LF, while inline b and small
  // stay on the line, as in "<p>\r\n<b>x</b></p>\r\n".
  EXPECT_EQ(Written([](THtmlWriter& w) {
              w.BeginTag(THtmlTag::p);
              w.BeginTag(THtmlTag::b);
              w.Write("x");
              w.EndTag();
              w.EndTag();
              w.Text("T", {THtmlTag::b, THtmlTag::h3, THtmlTag::small});
            }),
            "<html>\r\n<p>\r\n<b>x</b></p>\r\n<h3><b><small>T</small></b></h3>\r\n</html>\r\n");
}

TEST(HtmlWriterTest, DestroyClosesWhatIsOpenInReverseOrder) {
  EXPECT_EQ(Written([](THtmlWriter& w) {
              // kNoColor leaves out the bgcolor attribute. Table, row and the inline i are then
              // closed innermost first.
              w.Body(kNoColor);
              w.BeginTable(1, 2, 0, 50);
              w.BeginRow(kNoColor);
              w.BeginTag(THtmlTag::i);
            }),
            "<html>\r\n<body>\r\n<table cellspacing=1 cellpadding=2 border=0 width=50%>\r\n<tr>\r\n"
            "<i></i></tr>\r\n</table>\r\n</body>\r\n</html>\r\n");
}

TEST(HtmlWriterTest, EndTagOnNothingOpenWritesNothing) {
  std::ostringstream out;
  THtmlWriter writer(out);
  // EndAll has already closed html, so nothing is open and EndTag returns false without writing.
  writer.EndAll();
  const std::string before = out.str();
  EXPECT_FALSE(writer.EndTag());
  EXPECT_EQ(out.str(), before);
  EXPECT_EQ(before, "<html>\r\n</html>\r\n");
}

TEST(HtmlWriterTest, RowsAndCellsWithColourAndAlignment) {
  EXPECT_EQ(Written([](THtmlWriter& w) {
              // Alignment is written before the colour. A colour becomes six lowercase hex digits
              // in the value's own byte order, so 0x0A0B0C gives "#0a0b0c".
              w.BeginRow(kNoColor, THtmlAlign::kCenter);
              w.EndTag();
              w.BeginRow(0xC0C0C0);
              w.EndTag();
              w.BeginRow(0x0A0B0C, THtmlAlign::kRight);
              w.Cell("a");
              w.Cell("b", THtmlAlign::kRight);
              w.WidthCell("c", 15);
              w.WidthCell("d", 5, THtmlAlign::kCenter);
              w.EndTag();
              // Closing html explicitly does not stop writing. The body opened afterwards is what
              // the destructor closes, so the text ends with </body>.
              w.EndTag();  // html
              w.Body(0xFFFFFF);
              w.Link("text", "#t0");
              w.Anchor("t0");
              w.BeginList();
              w.Br();
              w.EndList();
              w.Para();
              w.Rule();
              w.WriteLn("line");
            }),
            "<html>\r\n<tr align=center>\r\n</tr>\r\n<tr bgcolor=\"#c0c0c0\">\r\n</tr>\r\n"
            "<tr align=right bgcolor=\"#0a0b0c\">\r\n<td>a</td>\r\n<td align=right>b</td>\r\n"
            "<td width=15%>c</td>\r\n<td width=5% align=center>d</td>\r\n</tr>\r\n</html>\r\n"
            "<body bgcolor=\"#ffffff\">\r\n<a href=\"#t0\">text</a><a name=\"t0\"></a>\r\n<ul>\r\n<br>\r\n</ul>\r\n"
            "<p>\r\n<hr>\r\nline\r\n</body>\r\n");
}

TEST(HtmlWriterTest, HeadWritesTheMetaLines) {
  const std::string html = Written([](THtmlWriter& w) { w.Head(); });
  const std::string generator_start = "<html>\r\n<head>\r\n<meta name=\"Generator\" content=\"";
  ASSERT_EQ(html.substr(0, generator_start.size()), generator_start);
  // The generator's content ends with " (THtmlWriter)"; the program name before it varies from run
  // to run.
  const std::size_t generator_end = html.find(" (THtmlWriter)\">\r\n");
  ASSERT_NE(generator_end, std::string::npos);
  EXPECT_EQ(html.substr(generator_end),
            " (THtmlWriter)\">\r\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Windows-1251\">\r\n"
            "<meta name=\"Author\" content=\"QXClient\">\r\n</head>\r\n</html>\r\n");
  // The program's name, without a folder or an extension.
  const std::string program = html.substr(generator_start.size(), generator_end - generator_start.size());
  EXPECT_FALSE(program.empty());
  EXPECT_EQ(program.find_first_of("/."), std::string::npos);
}

TEST(HtmlWriterTest, FileIsCreatedOrTheErrorReported) {
  grx::testing::TempDir dir;
  {
    // The writer is destroyed before the file is read, so its closing tag is in the file.
    THtmlWriter writer(std::filesystem::path(dir.File("doc.html")));
    writer.Write("x");
  }
  EXPECT_EQ(grx::testing::ReadFile(dir.File("doc.html")), "<html>\r\nx</html>\r\n");
  // A missing folder makes construction itself throw.
  EXPECT_THROW(THtmlWriter(std::filesystem::path(dir.File("missing/doc.html"))), EHtmlWriteError);
}

}  // namespace
}  // namespace qx
