/*
 * Tests the HTML export of an interface description. Each test builds an interface definition,
 * turns it into its binary description, reads it back through ReadInterface and renders it with
 * ExportInterface at a fixed creation time with default regional settings. Expected texts are
 * written as UTF-8 with plain line ends, and Doc or W turn them into the Windows-1251 bytes the
 * export produces. The empty interface is compared whole, with only the generator line removed.
 * The fuller interface is checked by characteristic fragments, and further tests cover the
 * narrower tables that result without descriptions and the file overload, which matches the stream
 * output or throws EHtmlWriteError.
 */
#include "export/export_interface.h"

#include <gtest/gtest.h>

#include <sstream>

#include "export/html_writer.h"
#include "model/tests/block_builder.h"
#include "platform/win1251.h"
#include "testing/temp_dir.h"

namespace qx {
namespace {

using test::FieldDef;

// A fixed creation time keeps the footer predictable: with default regional settings it prints as
// "01.02.2004 09:30:00".
const TDateTimeValue kCreated{.year = 2004, .month = 2, .day = 1, .hour = 9, .minute = 30, .second = 0};

// Expected document text: written in UTF-8 with "\n" for readability, compared as the
// Windows-1251 bytes with "\r\n" that the document holds.
std::string Doc(std::string_view utf8) {
  std::string text;
  for (const char c : utf8) {
    // A CR goes before every LF, so "a\nb" becomes "a\r\nb". CR and LF are ASCII, so converting
    // afterwards leaves them as they are.
    if (c == '\n') text += '\r';
    text += c;
  }
  return grx::text::Utf8ToCp1251(text);
}

// This converts without touching line ends. It is used for one-line fragments and for the captions
// and constants put into definitions, which hold Windows-1251 text.
std::string W(std::string_view utf8) { return grx::text::Utf8ToCp1251(utf8); }

std::string Export(const test::IfaceDef& def) {
  // Going through the binary description means the export sees the same model ReadInterface builds
  // for the client, not the test definition itself.
  const auto iface = ReadInterface(test::Description(def));
  std::ostringstream out;
  ExportInterface(*iface, out, kCreated, TRegionalSettings{});
  return out.str();
}

// The document without its generator line, which names the running program.
std::string WithoutGenerator(const std::string& html) {
  // The cut runs from the generator meta tag to the end of its line, and the +2 drops the CR LF
  // too. This way the comparison does not depend on the executable's name.
  const std::size_t start = html.find("<meta name=\"Generator\"");
  const std::size_t end = html.find("\r\n", start);
  return html.substr(0, start) + html.substr(end + 2);
}

TEST(ExportInterfaceTest, EmptyInterface) {
  // Even with nothing in it, the document keeps all three contents links, all three sections with
  // empty lists, the key-field legend and the footer.
  EXPECT_EQ(WithoutGenerator(Export({.name = "IFACE", .caption = W("Интерфейс")})), Doc(R"(<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=Windows-1251">
<meta name="Author" content="QXClient">
<title>Объекты интерфейса IFACE</title>
</head>
<body bgcolor="#ffffff">
<h2>Объекты интерфейса IFACE - Интерфейс</h2>
<hr>
<h3>Содержание</h3>
<a href="#e">Перечислимые типы</a>
<ul>
</ul>
<a href="#it">Таблицы</a>
<ul>
</ul>
<a href="#ir">Транзакции</a>
<ul>
</ul>
<a name="e"></a>
<h3>Перечислимые типы</h3>
<ul>
</ul>
<hr>
<a name="it"></a>
<h3>Таблицы</h3>
<ul>
</ul>
<hr>
<a name="ir"></a>
<h3>Транзакции</h3>
<ul>
</ul>
<p>
<a name="refs"></a>
<b>Жирным</b> шрифтом выделены ключевые поля.<br>
Символом (*) помечены поля, содержащие код финансового инструмента.
<hr>
<font size=-1>Документ создан при помощи QXClient 01.02.2004 09:30:00</font>
</body>
</html>
)"));
}

// An interface with descriptions: the enumeration tables get a "value" column and the field
// tables a "note" column.
test::IfaceDef FullInterface() {
  // A NUL splits a short text from a longer one. "B=Покупка" + NUL + "Buy" gives constant B,
  // description Покупка and value Buy. "Номер" + NUL + "Номер заявки" gives a description and a
  // note. The NUL is kept as a one-character string because a literal containing it would end
  // there when concatenated.
  const std::string nul(1, '\0');
  // The four tables cover the heading flags. ORDERS is updatable. FIRMS is updatable and cleared
  // on update. ODD has only the clear flag and gets the "(ошибка)" mark. STATIC has no flags and
  // is "не обновляемая".
  return {
      .name = "EXCH",
      .caption = W("Биржа"),
      .enums = {{.name = "Side",
                 .size = 1,
                 .kind = ekCombo,
                 .constants = {W("B=Покупка") + nul + "Buy", W("S=Продажа")},
                 .caption = W("Направление")}},
      .tables = {{.name = "ORDERS",
                  .outputs = {{.name = "ORDERNO", .size = 10, .type = ftInteger, .attrs = kAttrKey, .caption = W("Номер") + nul + W("Номер заявки")},
                              {.name = "SECCODE", .size = 12, .attrs = kAttrSecCode, .caption = W("Код")},
                              {.name = "BUYSELL", .size = 1, .attrs = kAttrKey, .enum_name = "Side"},
                              {.name = "PRICE", .size = 9, .type = ftFloat},
                              {.name = "VALUE", .size = 9, .type = ftFixed},
                              {.name = "TRADEDATE", .size = 8, .type = ftDate},
                              {.name = "TRADETIME", .size = 6, .type = ftTime}},
                  .flags = kTableUpdatable,
                  .caption = W("Заявки") + nul + W("Все <i>свои</i> заявки")},
                 {.name = "FIRMS", .inputs = {{.name = "MARKET", .size = 4}}, .outputs = {{.name = "FIRMID", .size = 5}},
                  .flags = kTableUpdatable | kTableClearOnUpdate},
                 {.name = "ODD", .flags = kTableClearOnUpdate},
                 {.name = "STATIC"}},
      .transactions = {{.name = "ORDER", .inputs = {{.name = "QTY", .size = 5, .type = ftInteger, .caption = W("Количество")}},
                        .caption = W("Заявка")}},
  };
}

TEST(ExportInterfaceTest, FullInterfaceSections) {
  const std::string html = Export(FullInterface());
  const std::string contents = Doc(R"(<a href="#e">Перечислимые типы</a>
<ul>
<a href="#eSide">Side - Направление</a><br>
</ul>
<a href="#it">Таблицы</a>
<ul>
<a href="#t0">ORDERS - Заявки</a><br>
<a href="#t1">FIRMS - </a><br>
<a href="#t2">ODD - </a><br>
<a href="#t3">STATIC - </a><br>
</ul>
<a href="#ir">Транзакции</a>
<ul>
<a href="#r0">ORDER - Заявка</a><br>
</ul>
)");
  // S has no value after its NUL, so its value cell is &nbsp;. The two closing </ul> end the
  // enumeration's own list and then the section's list.
  const std::string enum_type = Doc(R"(<a name="eSide"></a>
<h4>Side - Направление (длина: 1, тип: ekCombo)</h4>
<ul>
<table cellspacing=1 cellpadding=1 border=0 width=50%>
<tr bgcolor="#c0c0c0">
<td width=20%>Константа</td>
<td width=20%>Значение</td>
<td>Описание</td>
</tr>
<tr bgcolor="#f0f0f0">
<td>B</td>
<td>Buy</td>
<td>Покупка</td>
</tr>
<tr bgcolor="#f0f0f0">
<td>S</td>
<td>&nbsp;</td>
<td>Продажа</td>
</tr>
</table>
</ul>
</ul>
)");
  // Key fields are bold in every cell, and the name cell is shaded #e0e0e0. SECCODE, a code field,
  // gets a "*" linking to the legend anchor "refs". BUYSELL's type cell links to the enumeration's
  // anchor "eSide" instead of naming a type.
  const std::string orders = Doc(R"(<a name="t0"></a>
<h4>ORDERS - Заявки (обновляемая)</h4>
<ul>
Все <i>свои</i> заявки<p>
Входных полей нет<br>
<table cellspacing=1 cellpadding=1 border=0 width=90%>
<tr bgcolor="#c0c0c0">
<td width=15%>Выходное поле</td>
<td width=20%>Описание</td>
<td width=7%>Тип</td>
<td width=5% align=right>Размер</td>
<td>Примечание</td>
</tr>
<tr bgcolor="#f0f0f0">
<td bgcolor="#e0e0e0"><b>ORDERNO</td>
<td><b>Номер</td>
<td><b>INTEGER</td>
<td align=right><b>10</td>
<td><b>Номер заявки</td>
</tr>
<tr bgcolor="#f0f0f0">
<td bgcolor="#e0e0e0">SECCODE<a href=#refs>*</a></td>
<td>Код</td>
<td>CHAR</td>
<td align=right>12</td>
<td>&nbsp;</td>
</tr>
<tr bgcolor="#f0f0f0">
<td bgcolor="#e0e0e0"><b>BUYSELL</td>
<td><b>&nbsp;</td>
<td>
<b><a href="#eSide">Side</a></td>
<td align=right><b>1</td>
<td><b>&nbsp;</td>
</tr>
)");
  // The fragment begins at PRICE's type cell. It shows ftFloat written as "PRICE" and ftFixed as
  // ".00" in the type column, with the absent descriptions and notes as &nbsp;.
  const std::string type_words = Doc(R"(<td>PRICE</td>
<td align=right>9</td>
<td>&nbsp;</td>
</tr>
<tr bgcolor="#f0f0f0">
<td bgcolor="#e0e0e0">VALUE</td>
<td>&nbsp;</td>
<td>.00</td>
)");
  // Input fields, then a paragraph, then the output fields.
  const std::string firms = Doc(R"(<h4>FIRMS -  (обновляемая, очищать при обновлении)</h4>
<ul>
<table cellspacing=1 cellpadding=1 border=0 width=90%>
<tr bgcolor="#c0c0c0">
<td width=15%>Входное поле</td>
)");
  // FIRMS has both kinds of fields, so its input table is closed, a paragraph separates them and a
  // second table holds the output fields.
  const std::string between = Doc(R"(</table>
<p>
<table cellspacing=1 cellpadding=1 border=0 width=90%>
<tr bgcolor="#c0c0c0">
<td width=15%>Выходное поле</td>
)");
  // A transaction has only input fields; its entry follows the "ir" anchor and ends before the
  // legend.
  const std::string transaction = Doc(R"(<hr>
<a name="ir"></a>
<h3>Транзакции</h3>
<ul>
<a name="r0"></a>
<h4>ORDER - Заявка</h4>
<ul>
<table cellspacing=1 cellpadding=1 border=0 width=90%>
<tr bgcolor="#c0c0c0">
<td width=15%>Входное поле</td>
<td width=20%>Описание</td>
<td width=7%>Тип</td>
<td width=5% align=right>Размер</td>
<td>Примечание</td>
</tr>
<tr bgcolor="#f0f0f0">
<td bgcolor="#e0e0e0">QTY</td>
<td>Количество</td>
<td>INTEGER</td>
<td align=right>5</td>
<td>&nbsp;</td>
</tr>
</table>
</ul>
</ul>
<p>
<a name="refs"></a>
)");
  // Each fragment may appear anywhere in the document. On failure the fragment is converted back
  // to UTF-8 so the test output is readable.
  for (const std::string* part : {&contents, &enum_type, &orders, &type_words, &firms, &between, &transaction})
    EXPECT_NE(html.find(*part), std::string::npos) << grx::text::Cp1251ToUtf8(*part);
  // These texts already contain CR LF, so W converts them without the line-end handling of Doc.
  for (const char* kind : {"<h4>ODD -  (ошибка)</h4>\r\n<ul>\r\nВходных полей нет<br>\r\nВыходных полей нет<br>\r\n</ul>\r\n",
                           "<h4>STATIC -  (не обновляемая)</h4>\r\n"})
    EXPECT_NE(html.find(W(kind)), std::string::npos) << kind;
  // The type words are ASCII and need no conversion.
  for (const char* word : {"<td>DATE</td>", "<td>TIME</td>"}) EXPECT_NE(html.find(word), std::string::npos) << word;
  const std::string ending = Doc(R"(<hr>
<font size=-1>Документ создан при помощи QXClient 01.02.2004 09:30:00</font>
</body>
</html>
)");
  // The footer must be the very end of the document, not just somewhere in it.
  EXPECT_EQ(html.substr(html.size() - ending.size()), ending);
}

// One constant without a value part and a key field without a caption are kept, and transactions
// are dropped. Both tables should then lose a column: the enumeration loses "Значение" and the
// field table loses "Примечание".
TEST(ExportInterfaceTest, WithoutDescriptionsTablesHaveFewerColumns) {
  test::IfaceDef def = FullInterface();
  def.enums[0].constants = {W("B=Покупка")};
  def.tables = {{.name = "ORDERS", .outputs = {{.name = "ORDERNO", .size = 10, .type = ftInteger, .attrs = kAttrKey}}}};
  def.transactions.clear();
  const std::string html = Export(def);
  EXPECT_NE(html.find(Doc(R"(<tr bgcolor="#c0c0c0">
<td width=20%>Константа</td>
<td>Описание</td>
</tr>
<tr bgcolor="#f0f0f0">
<td>B</td>
<td>Покупка</td>
</tr>
)")),
            std::string::npos);
  // The header row ends after the size column, and the ORDERNO row has only four cells.
  EXPECT_NE(html.find(Doc(R"(<td width=5% align=right>Размер</td>
</tr>
<tr bgcolor="#f0f0f0">
<td bgcolor="#e0e0e0"><b>ORDERNO</td>
<td><b>&nbsp;</td>
<td><b>INTEGER</td>
<td align=right><b>10</td>
</tr>
</table>
)")),
            std::string::npos);
}

// The file overload must write exactly the bytes of the stream overload. A path inside a folder
// that does not exist must raise EHtmlWriteError instead of failing silently.
TEST(ExportInterfaceTest, WritesTheFile) {
  grx::testing::TempDir dir;
  const auto iface = ReadInterface(test::Description(FullInterface()));
  const std::filesystem::path file = dir.File("iface.html");
  ExportInterface(*iface, file, kCreated, TRegionalSettings{});
  std::ostringstream expected;
  ExportInterface(*iface, expected, kCreated, TRegionalSettings{});
  EXPECT_EQ(grx::testing::ReadFile(file), expected.str());
  EXPECT_THROW(ExportInterface(*iface, dir.File("no/such/folder.html"), kCreated, TRegionalSettings{}), EHtmlWriteError);
}

}  // namespace
}  // namespace qx
