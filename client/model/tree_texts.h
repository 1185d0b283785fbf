// The texts of the main window that come from the session and its interface model: the object
// tree's node texts and icons, the status-line description of the selected node, the window
// caption, and which status texts survive a clearing. Pure functions; thread-safe.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "binding/grx_entry_points.h"
#include "model/vorna_enum_type.h"
#include "model/vorna_field.h"
#include "model/vorna_iface.h"
#include "model/vorna_message.h"

namespace qx {

inline constexpr std::string_view kApplicationTitle = "QX Client 2";
inline constexpr std::string_view kNotLoggedOnNode = "Not logged on";
extern const std::string_view kEnumTypesNode;     // "Перечислимые типы"
extern const std::string_view kTablesNode;        // "Таблицы"
extern const std::string_view kTransactionsNode;  // "Транзакции"
extern const std::string_view kRequestNode;       // "Запрос": a message's input fields
extern const std::string_view kReplyNode;         // "Ответ": a table's output fields

// Positions in the tree's icon list.
enum TTreeIcon : int {
  tiTables = 0,
  tiTransactions = 1,
  tiTable = 2,
  tiTransaction = 3,
  tiRequest = 4,
  tiReply = 5,
  tiInputField = 6,
  tiOutputField = 7,
  tiEnumTypes = 8,
  tiEnumType = 9,
  tiKeyField = 14,
  tiUpdatableTable = 20,
};

// A table's node text: its display name, after "Пакет №1: " or "Пакет №2: " in an interface
// with two refresh packages.
std::string TableNodeText(const TVornaMessage& table);
TTreeIcon TableIcon(const TVornaMessage& table);
TTreeIcon FieldIcon(const TVornaField& field);

// Status-line descriptions of a selected node's object.
std::string FieldStatusText(const TVornaField& field);
std::string TableStatusText(const TVornaMessage& table);
std::string TransactionStatusText(const TVornaMessage& transaction);
std::string EnumTypeStatusText(const TVornaEnumType& type);
// Group nodes and the request and reply nodes: "Объектов: <count>".
std::string ListStatusText(int count);

// "QX Client 2", or "QX Client 2 - <title>" of the selected session.
std::string MainWindowCaption(std::optional<std::string_view> session_title);

// Clearing the status line keeps a text that begins with "Warning" (letter case counts): the
// reference loader's warnings stay visible.
bool KeepsStatusText(std::string_view text);

// The five statistics panels of the status bar (sent, received, client memory, server
// address, channel state); an empty optional leaves a panel as it is.
std::array<std::optional<std::string>, 5> StatisticsPanels(const TGRXConnectionStats& stats, std::size_t heap_kb,
                                                           std::size_t heap_blocks);

}  // namespace qx
