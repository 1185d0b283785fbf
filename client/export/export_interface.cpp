/*
 * Renders a session's interface model as one HTML page through THtmlWriter. TInterfaceDocument
 * holds the writer and the model and writes the parts in a fixed order: head and title, contents,
 * enumerated types, tables, transactions and a footer. Contents links reach the sections through
 * anchors that the section writers build under the same names. Nesting is left to the writer's
 * stack: tables, rows and one kind of cell are opened and closed on it, while lists, paragraphs
 * and plain cells go out as raw tags.
 */
#include "export/export_interface.h"

#include <string>

#include "export/html_writer.h"
#include "model/text_case.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

namespace {

constexpr THtmlColor kPageColor = 0xFFFFFF;
constexpr THtmlColor kHeaderColor = 0xC0C0C0;
constexpr THtmlColor kRowColor = 0xF0F0F0;

// Browsers collapse an empty cell; a non-breaking space keeps its grid line.
std::string CellText(std::string_view text) {
  // For example, "   " becomes "&nbsp;" while "a " is kept as it is.
  return text.find_first_not_of(' ') == std::string_view::npos ? std::string("&nbsp;") : std::string(text);
}

std::string Join(std::string_view a, std::string_view separator, std::string_view b) {
  return std::string(a) + std::string(separator) + std::string(b);
}

std::string_view KindName(TQXEnumKind kind) {
  switch (kind) {
    case ekCheck: return "ekCheck";
    case ekGroup: return "ekGroup";
    case ekCombo: return "ekCombo";
    default: return {};
  }
}

std::string EnumKindText(TQXEnumKind kind) {
  const std::string_view name = KindName(kind);
  // A kind this client does not know is shown by its number.
  return name.empty() ? std::to_string(static_cast<int>(kind)) : std::string(name);
}

// Words for the type column of fields that have no enumerated type; any other type gives an empty
// view, which CellText turns into a non-breaking space.
std::string_view TypeWord(TQXFieldType type) {
  switch (type) {
    case ftChar: return "CHAR";
    case ftInteger: return "INTEGER";
    case ftFixed: return ".00";
    case ftFloat: return "PRICE";
    case ftDate: return "DATE";
    case ftTime: return "TIME";
    default: return {};
  }
}

// Picks one of four texts from the two flags; a table that is not updatable but still clears on
// update gets a text of its own.
std::string_view TableKindText(const TVornaMessage& table) {
  if (table.Updatable()) {
    return table.ClearOnUpdate() ? "(обновляемая, очищать при обновлении)"_w1251 : "(обновляемая)"_w1251;
  }
  return table.ClearOnUpdate() ? "(ошибка)"_w1251 : "(не обновляемая)"_w1251;
}

class TInterfaceDocument {
 public:
  TInterfaceDocument(THtmlWriter& writer, const TVornaIface& iface) : w_(writer), iface_(iface) {}

  // Order matters: Head opens head and writes the meta lines, the title goes in through Text, and
  // EndTag closes head before Body pushes body; html is closed by the writer's destructor.
  void Write(const std::string& created_text) {
    w_.Head();
    w_.Text("Объекты интерфейса "_w1251.data() + iface_.Name(), {THtmlTag::title});
    w_.EndTag();
    w_.Body(kPageColor);
    w_.Text(grx::Format("Объекты интерфейса %s - %s"_w1251.data(), iface_.Name().c_str(), iface_.Caption().c_str()),
            {THtmlTag::h2});
    w_.Rule();
    Contents();
    EnumTypes();
    Messages(iface_.Tables(), "it", "t", "Таблицы"_w1251);
    Messages(iface_.Transactions(), "ir", "r", "Транзакции"_w1251);
    w_.Para();
    // Target of the asterisk links written beside security-code fields in FieldTable.
    w_.Anchor("refs");
    w_.WriteLn(
        "<b>Жирным</b> шрифтом выделены ключевые поля.<br>\r\n"
        "Символом (*) помечены поля, содержащие код финансового инструмента."_w1251);
    w_.Rule();
    w_.WriteLn(grx::Format("<font size=-1>Документ создан при помощи QXClient %s</font>"_w1251.data(),
                           created_text.c_str()));
    w_.EndTag();  // body
  }

 private:
  void Contents() {
    w_.Text("Содержание"_w1251, {THtmlTag::h3});
    w_.Link("Перечислимые типы"_w1251, "#e");
    w_.WriteLn("");
    w_.BeginList();
    for (const auto& type : iface_.EnumTypes()) {
      w_.Link(Join(type->Name(), " - ", type->Caption()), "#e" + type->Name());
      w_.Br();
    }
    w_.EndList();
    ContentsOf(iface_.Tables(), "Таблицы"_w1251, "#it", "#t");
    ContentsOf(iface_.Transactions(), "Транзакции"_w1251, "#ir", "#r");
  }

  // Entries are numbered from zero, so the third table links to "#t2". Messages numbers its
  // anchors the same way over the same list, which keeps each link on its entry.
  void ContentsOf(const TVornaMessages& messages, std::string_view heading, std::string_view target,
                  std::string_view entry_prefix) {
    w_.Link(heading, target);
    w_.WriteLn("");
    w_.BeginList();
    int position = 0;
    for (const auto& message : messages) {
      w_.Link(Join(message->Name(), " - ", message->Caption()), std::string(entry_prefix) + std::to_string(position++));
      w_.Br();
    }
    w_.EndList();
  }

  void EnumTypes() {
    // Adds a value column to the header and a note cell to every row, so the header and the rows
    // keep the same width.
    const bool notes = iface_.HasDescriptions();
    w_.Anchor("e");
    w_.Text("Перечислимые типы"_w1251, {THtmlTag::h3});
    w_.BeginList();
    for (const auto& type : iface_.EnumTypes()) {
      w_.Anchor("e" + type->Name());
      w_.Text(grx::Format("%s - %s (длина: %d, тип: %s)"_w1251.data(), type->Name().c_str(), type->Caption().c_str(),
                          type->Size(), EnumKindText(type->Kind()).c_str()),
              {THtmlTag::h4});
      w_.BeginList();
      Description(*type);
      // The table and each row are pushed on the writer's stack, so each EndTag here closes the
      // innermost one: every row first, then the table.
      w_.BeginTable(1, 1, 0, 50);
      w_.BeginRow(kHeaderColor);
      w_.Write("<td width=20%>Константа</td>\r\n"_w1251);
      if (notes) w_.Write("<td width=20%>Значение</td>\r\n"_w1251);
      w_.Cell("Описание"_w1251);
      w_.EndTag();
      for (int i = 0; i < type->ConstantCount(); ++i) {
        w_.BeginRow(kRowColor);
        w_.Cell(CellText(type->ConstantValue(i)));
        if (notes) w_.Cell(CellText(type->ConstantNote(i)));
        w_.Cell(CellText(type->ConstantCaption(i, {})));
        w_.EndTag();
      }
      w_.EndTag();  // table
      w_.EndList();
    }
    w_.EndList();
  }

  void Messages(const TVornaMessages& messages, std::string_view anchor, std::string_view entry_prefix,
                std::string_view heading) {
    w_.Rule();
    w_.Anchor(anchor);
    w_.Text(heading, {THtmlTag::h3});
    w_.BeginList();
    int position = 0;
    for (const auto& message : messages) {
      w_.Anchor(std::string(entry_prefix) + std::to_string(position++));
      // Only tables get the kind text after the caption and a second field table for output
      // fields; transactions list input fields only.
      if (message->IsTable()) {
        w_.Text(grx::Format("%s - %s %s", message->Name().c_str(), message->Caption().c_str(),
                            std::string(TableKindText(*message)).c_str()),
                {THtmlTag::h4});
      } else {
        w_.Text(Join(message->Name(), " - ", message->Caption()), {THtmlTag::h4});
      }
      w_.BeginList();
      Description(*message);
      FieldTable(message->InputFields(), "Входн"_w1251);
      if (message->IsTable()) {
        // Separates the two tables only when an input table was written; with no input fields, the
        // line saying so already ends with a line break.
        if (message->InputFields().Count() > 0) w_.Para();
        FieldTable(message->OutputFields(), "Выходн"_w1251);
      }
      w_.EndList();
    }
    w_.EndList();
  }

  void Description(const TVornaObject& object) {
    if (object.Description().empty()) return;
    w_.Write(object.Description());
    w_.Para();
  }

  // The prefix is a word stem that the empty-list line and the first header cell complete with
  // different endings.
  void FieldTable(const TVornaFields& fields, std::string_view prefix) {
    if (fields.Count() == 0) {
      w_.Write(std::string(prefix) + "ых полей нет"_w1251.data());
      w_.Br();
      return;
    }
    const bool notes = iface_.HasDescriptions();
    w_.BeginTable(1, 1, 0, 90);
    w_.BeginRow(kHeaderColor);
    w_.WidthCell(std::string(prefix) + "ое поле"_w1251.data(), 15);
    w_.WidthCell("Описание"_w1251, 20);
    w_.WidthCell("Тип"_w1251, 7);
    w_.WidthCell("Размер"_w1251, 5, THtmlAlign::kRight);
    if (notes) w_.Cell("Примечание"_w1251);
    w_.EndTag();
    for (const auto& field : fields) {
      // Key fields are bold; the cell's end ends the bold text.
      const std::string bold = field->IsKey() ? "<b>" : "";
      w_.BeginRow(kRowColor);
      w_.WriteLn("<td bgcolor=\"#e0e0e0\">" + bold + field->Name() + (field->IsSecCode() ? "<a href=#refs>*</a>" : "") +
                 "</td>");
      w_.Cell(bold + CellText(field->Caption()));
      // Links the type cell to that type's entry; the cell is opened with BeginTag so that EndTag
      // closes it after the link.
      if (const TVornaEnumType* type = field->EnumType()) {
        w_.BeginTag(THtmlTag::td);
        w_.Write(bold);
        w_.Link(type->Name(), "#e" + type->Name());
        w_.EndTag();
      } else {
        w_.Cell(bold + CellText(TypeWord(field->FieldType())));
      }
      w_.Cell(bold + std::to_string(field->Size()), THtmlAlign::kRight);
      if (notes) w_.Cell(bold + CellText(field->Description()));
      w_.EndTag();
    }
    w_.EndTag();  // table
  }

  THtmlWriter& w_;
  const TVornaIface& iface_;
};

}  // namespace

// The writer lives to the end of the function, so its destructor closes html and flushes after
// Write returns or throws.
void ExportInterface(const TVornaIface& iface, std::ostream& out, const TDateTimeValue& created,
                     const TRegionalSettings& settings) {
  THtmlWriter writer(out);
  TInterfaceDocument(writer, iface).Write(FormatDateTimeText(created, settings));
}

void ExportInterface(const TVornaIface& iface, const std::filesystem::path& file_name, const TDateTimeValue& created,
                     const TRegionalSettings& settings) {
  THtmlWriter writer(file_name);
  TInterfaceDocument(writer, iface).Write(FormatDateTimeText(created, settings));
}

}  // namespace qx
