/*
 * Builds the texts and icon choices that show a read interface in a tree, the status bar and the
 * main window caption. It also formats connection statistics into five status panels. Node texts
 * and status lines read the table, field and enum-type objects without changing them. Localised
 * words are Windows-1251 literals.
 */
#include "model/tree_texts.h"

#include <cstring>

#include "model/base_routines.h"
#include "model/field_types.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

const std::string_view kEnumTypesNode = "Перечислимые типы"_w1251;
const std::string_view kTablesNode = "Таблицы"_w1251;
const std::string_view kTransactionsNode = "Транзакции"_w1251;
const std::string_view kRequestNode = "Запрос"_w1251;
const std::string_view kReplyNode = "Ответ"_w1251;

namespace {

constexpr int32_t kAttrNotEmpty = 0x04;

std::string YesNo(bool value) { return std::string(value ? "Да"_w1251 : "Нет"_w1251); }

}  // namespace

std::string TableNodeText(const TVornaMessage& table) {
  const TVornaIface* iface = table.Iface();
  // The package prefix is added only for kind-3 interfaces. A table with no interface gets its
  // plain display name.
  if (iface == nullptr || iface->InterfaceKind() != 3) return table.DisplayName();
  return std::string(table.IsPackage2Table() ? "Пакет №2: "_w1251 : "Пакет №1: "_w1251) + table.DisplayName();
}

TTreeIcon TableIcon(const TVornaMessage& table) { return table.Updatable() ? tiUpdatableTable : tiTable; }

TTreeIcon FieldIcon(const TVornaField& field) {
  // A key shows the key icon whether it is an input or an output field.
  if (field.IsKey()) return tiKeyField;
  return field.IsInput() ? tiInputField : tiOutputField;
}

std::string FieldStatusText(const TVornaField& field) {
  // A fixed field of size 10 with 2 decimals gets "(10.2)", and other types only "(10)".
  std::string text = field.Name() + ": " + std::string(FieldTypeName(field.FieldType())) + "(" + IntToText(field.Size());
  if (field.FieldType() == ftFixed) text += "." + IntToText(field.Decimals());
  text += ")";
  if (field.IsKey()) text += ", Ключ"_w1251;
  if (field.IsSecCode()) text += ", КодИнстр."_w1251;
  // Bit 0x04 of the attribute word adds the not-empty marker.
  if ((field.Attributes() & kAttrNotEmpty) != 0) text += ", НеПусто"_w1251;
  if (field.IsRepeatable()) text += ", Повтор"_w1251;
  if (!field.EnumTypeName().empty()) text += ", Enum='" + field.EnumTypeName() + "'";
  if (!field.DefaultValue().empty()) text += ", Default='" + field.DefaultValue() + "'";
  return text;
}

std::string TableStatusText(const TVornaMessage& table) {
  // The _w1251 literals are turned into char pointers with .data() so they can join the
  // std::string with +.
  return table.Name() + ", Обновлять = "_w1251.data() + YesNo(table.Updatable()) + ", Очищать = "_w1251.data() +
         YesNo(table.ClearOnUpdate());
}

std::string TransactionStatusText(const TVornaMessage& transaction) { return transaction.Name(); }

std::string EnumTypeStatusText(const TVornaEnumType& type) {
  return type.Name() + "(" + IntToText(type.Size()) + "): " + type.ConstantsSummary();
}

std::string ListStatusText(int count) { return std::string("Объектов: "_w1251) + IntToText(count); }

std::string MainWindowCaption(std::optional<std::string_view> session_title) {
  std::string caption(kApplicationTitle);
  if (session_title) {
    caption += " - ";
    caption += *session_title;
  }
  return caption;
}

// The prefix test is exact and case-sensitive.
bool KeepsStatusText(std::string_view text) { return text.starts_with("Warning"); }

std::array<std::optional<std::string>, 5> StatisticsPanels(const TGRXConnectionStats& stats, std::size_t heap_kb,
                                                           std::size_t heap_blocks) {
  std::array<std::optional<std::string>, 5> panels;
  // Panels 0 to 2 are always set.
  panels[0] = grx::Format("-> %d / %d (%d pkts)", stats.Sent1, stats.Sent2, stats.SentPackets);
  panels[1] = grx::Format("<- %d / %d (%d pkts)", stats.Received1, stats.Received2, stats.ReceivedPackets);
  panels[2] = grx::Format("%zu Kb in %zu pcs", heap_kb, heap_blocks);
  // Panel 3 stays without a value when the server address is 0.
  if (stats.ServerAddress != 0) panels[3] = IPv4Text(static_cast<uint32_t>(stats.ServerAddress));
  std::string channel;
  const auto add = [&channel](std::string_view word) {
    if (!channel.empty()) channel += ", ";
    channel += word;
  };
  // The words are joined with ", ". If no flag is set and there were no breaks, panel 4 holds an
  // empty string rather than no value.
  if ((stats.ChannelFlags & kChannelCompressed) != 0) add("СЖАТ"_w1251);
  if ((stats.ChannelFlags & kChannelEncrypted) != 0) add("ШИФР"_w1251);
  if ((stats.ChannelFlags & kChannelSigned) != 0) add("ЭЦП"_w1251);
  // Breaks are shown only when there is at least one.
  if (stats.Breaks > 0) add(grx::Format("%d обрывов связи"_w1251.data(), stats.Breaks));
  panels[4] = channel;
  return panels;
}

}  // namespace qx
