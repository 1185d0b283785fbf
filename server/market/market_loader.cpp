/*
 * Turns market-file JSON text into a checked MarketDefinition, throwing EMarketError with a place
 * prefix such as "table X, field Y:" on the first problem found. LoadMarket reads enums first so
 * that fields can name them. It then reads each table definition, laying out its fields at
 * consecutive offsets and checking them against the table's role. Rows are read in two passes so
 * that the decimals of security types are known before any other row. Transactions, seed orders,
 * the simulator and credentials follow. File strings arrive as UTF-8 and are stored as
 * Windows-1251, except password hashes.
 */
#include "market/market_loader.h"

#include <nlohmann/json.hpp>

#include <set>

#include "platform/win1251.h"

namespace qx {

namespace {

using Json = nlohmann::json;

// Every check reports through here, so each error reads "where: what". Being noreturn lets a
// parser function end on a call to it without returning a value.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw EMarketError(where + ": " + what);
}

// A missing key and a JSON null both count as absent: a required key then fails, and an optional
// one gives an empty string. Any other non-string value fails. The UTF-8 text is converted to
// Windows-1251 so that stored texts are in the market's encoding.
std::string Text(const Json& object, const char* key, const std::string& where, bool required = false) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (required) Fail(where, std::string("\"") + key + "\" is missing");
    return {};
  }
  if (!it->is_string()) Fail(where, std::string("\"") + key + "\" must be a string");
  return grx::text::Utf8ToCp1251(it->get<std::string>());
}

// An absent key gives the fallback, which is how a table's role chooses its default flags. A
// present key must be a real boolean, so 1 or "true" is rejected.
bool Flag(const Json& object, const char* key, bool fallback, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) Fail(where, std::string("\"") + key + "\" must be true or false");
  return it->get<bool>();
}

// There is no fallback: a missing key fails just like a non-integer value, so every integer read
// here is required. A value such as 4.0 is a float to the JSON library and fails too.
int64_t Integer(const Json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) Fail(where, std::string("\"") + key + "\" must be an integer");
  return it->get<int64_t>();
}

// An absent key reads as an empty array, so callers can loop without checking. The empty array is
// a function-local static, so the returned reference stays valid after return.
const Json& ArrayOf(const Json& object, const char* key, const std::string& where) {
  static const Json kEmpty = Json::array();
  const auto it = object.find(key);
  if (it == object.end()) return kEmpty;
  if (!it->is_array()) Fail(where, std::string("\"") + key + "\" must be an array");
  return *it;
}

FieldType ParseFieldType(const std::string& name, const std::string& where) {
  static const std::pair<const char*, FieldType> kTypes[] = {
      {"char", FieldType::kChar},   {"integer", FieldType::kInteger}, {"fixed", FieldType::kFixed},
      {"float", FieldType::kFloat}, {"date", FieldType::kDate},       {"time", FieldType::kTime}};
  for (const auto& [text, type] : kTypes)
    if (name == text) return type;
  Fail(where, "unknown field type \"" + name + "\" (char, integer, fixed, float, date, time)");
}

// Maps a decimals count to bits 4-5 of the attributes. The value 2 is the zero pattern, so a fixed
// field without "decimals" behaves as having 2. FieldText reverses the mapping; for example, 3
// gives 0x20, which is index 2 and yields 3.
uint32_t FixedDecimalBits(int64_t decimals, const std::string& where) {
  switch (decimals) {
    case 1: return 0x10;
    case 2: return 0x00;
    case 3: return 0x20;
    case 4: return 0x30;
    default: Fail(where, "a fixed field has 1 to 4 decimals");
  }
}

// Lays fields out back to back in list order: each offset is the sum of the earlier sizes, and
// record_size ends as the total. Example: SECBOARD of size 4 followed by SECCODE of size 12 gives
// offsets 0 and 4 and a record_size of 16. A name repeated within one list is refused, and enum
// names must already be known.
std::vector<FieldDef> ParseFields(const Json& list, bool input, const std::set<std::string>& enums,
                                  const std::string& where, int32_t& record_size) {
  std::vector<FieldDef> fields;
  std::set<std::string> names;
  record_size = 0;
  for (const Json& f : list) {
    FieldDef field;
    field.name = Text(f, "name", where, true);
    const std::string at = where + ", field " + field.name;
    if (!names.insert(field.name).second) Fail(at, "field defined twice");
    field.caption = Text(f, "caption", at);
    field.description = Text(f, "description", at);
    field.type = ParseFieldType(Text(f, "type", at, true), at);
    const int64_t size = Integer(f, "size", at);
    if (size < 1 || size > 4096) Fail(at, "size must be 1 to 4096");
    field.size = static_cast<int32_t>(size);
    if (field.type == FieldType::kDate && size != 8) Fail(at, "a date field is 8 characters wide");
    if (field.type == FieldType::kTime && size != 6) Fail(at, "a time field is 6 characters wide");
    if (Flag(f, "key", false, at)) field.attributes |= kAttrKey;
    if (Flag(f, "seccode", false, at)) field.attributes |= kAttrSecCode;
    // Only input lists accept the group flag. CheckTransaction later requires the group fields to
    // form one run.
    if (Flag(f, "group", false, at)) {
      if (!input) Fail(at, "only transaction input fields belong to a repeatable group");
      field.attributes |= kAttrRepeatGroup;
    }
    // The "decimals" key is legal only on fixed fields, and a non-integer value fails inside
    // Integer.
    if (f.contains("decimals")) {
      if (field.type != FieldType::kFixed) Fail(at, "\"decimals\" applies to fixed fields only");
      field.attributes |= FixedDecimalBits(Integer(f, "decimals", at), at);
    }
    field.enum_type = Text(f, "enum", at);
    if (!field.enum_type.empty() && !enums.count(field.enum_type))
      Fail(at, "enumerated type " + field.enum_type + " is not defined");
    // Defaults are kept only for inputs; output fields leave default_value empty.
    if (input) field.default_value = Text(f, "default", at);
    field.offset = record_size;
    record_size += field.size;
    fields.push_back(std::move(field));
  }
  return fields;
}

// The kind and size are required. Each constant must be exactly size characters wide after
// conversion to Windows-1251, so a Cyrillic letter that takes two bytes in UTF-8 counts as one.
EnumDef ParseEnum(const Json& e) {
  EnumDef def;
  def.name = Text(e, "name", "enum", true);
  const std::string where = "enum " + def.name;
  def.caption = Text(e, "caption", where);
  def.description = Text(e, "description", where);
  const std::string kind = Text(e, "kind", where, true);
  if (kind == "check")
    def.kind = EnumKind::kCheck;
  else if (kind == "group")
    def.kind = EnumKind::kGroup;
  else if (kind == "combo")
    def.kind = EnumKind::kCombo;
  else
    Fail(where, "kind must be check, group or combo");
  const int64_t size = Integer(e, "size", where);
  if (size < 1 || size > 64) Fail(where, "size must be 1 to 64");
  def.size = static_cast<int32_t>(size);
  for (const Json& c : ArrayOf(e, "constants", where)) {
    EnumConstant constant{Text(c, "value", where, true), Text(c, "caption", where, true), Text(c, "text", where)};
    if (static_cast<int32_t>(constant.value.size()) != def.size)
      Fail(where, "constant \"" + constant.value + "\" is not " + std::to_string(def.size) + " characters wide");
    def.constants.push_back(std::move(constant));
  }
  // The check-box rule runs before the emptiness test, so an empty check type reports the
  // two-constant rule.
  if (def.kind == EnumKind::kCheck && def.constants.size() != 2)
    Fail(where, "a check-box type has exactly two constants (unchecked, checked)");
  if (def.constants.empty()) Fail(where, "no constants");
  return def;
}

TableRole ParseRole(const std::string& name, const std::string& where) {
  static const std::pair<const char*, TableRole> kRoles[] = {
      {"reference", TableRole::kReference}, {"boards", TableRole::kBoards},
      {"firms", TableRole::kFirms},         {"users", TableRole::kUsers},
      {"sectypes", TableRole::kSecTypes},   {"securities", TableRole::kSecurities},
      {"orders", TableRole::kOrders},       {"trades", TableRole::kTrades},
      {"orderbook", TableRole::kOrderBook}, {"positions", TableRole::kPositions},
      {"messages", TableRole::kMessages},   {"clock", TableRole::kClock}};
  for (const auto& [text, role] : kRoles)
    if (name == text) return role;
  Fail(where, "unknown role \"" + name + "\"");
}

// The fields a role needs: name, and whether it must be a key field.
struct Needed {
  const char* name;
  bool key;
};

// Each needed field must exist among the outputs, with letter case ignored by FieldIndex. Fields
// marked key must also carry kAttrKey. Fields that are not listed are unconstrained.
void Require(const TableDef& t, std::initializer_list<Needed> needed) {
  for (const Needed& n : needed) {
    const int i = t.FieldIndex(n.name);
    if (i < 0) Fail("table " + t.name, std::string("the table's role needs a field ") + n.name);
    if (n.key && !t.outputs[static_cast<std::size_t>(i)].IsKey())
      Fail("table " + t.name, std::string("field ") + n.name + " must be a key field");
  }
}

// Enforces, per role, the fields that other code reads by name. Later code such as the sectypes
// pass in LoadMarket can therefore index them without checking for -1.
void CheckRole(const TableDef& t) {
  const std::string where = "table " + t.name;
  const auto has_keys = [&] {
    for (const FieldDef& f : t.outputs)
      if (f.IsKey()) return true;
    return false;
  };
  switch (t.role) {
    case TableRole::kReference: break;
    case TableRole::kBoards: Require(t, {{"BOARDID", true}}); break;
    case TableRole::kFirms: Require(t, {{"FIRMID", true}}); break;
    case TableRole::kUsers: Require(t, {{"USERID", true}, {"FIRMID", false}}); break;
    case TableRole::kSecTypes: Require(t, {{"FOSECTYPEID", true}, {"DECIMALS", false}}); break;
    case TableRole::kSecurities:
      Require(t, {{"SECBOARD", true}, {"SECCODE", true}});
      // Securities take their decimals from their own column or from their type, so at least one
      // of these fields must exist. With only FOSECTYPEID, LoadMarket also demands a sectypes
      // table.
      if (t.FieldIndex("DECIMALS") < 0 && t.FieldIndex("FOSECTYPEID") < 0)
        Fail(where, "securities need a DECIMALS or a FOSECTYPEID field");
      break;
    case TableRole::kOrders:
      Require(t, {{"ORDERNO", true}, {"SECBOARD", false}, {"SECCODE", false}, {"BUYSELL", false},
                  {"PRICE", false}, {"QUANTITY", false}, {"BALANCE", false}, {"STATUS", false}});
      break;
    case TableRole::kTrades:
      Require(t, {{"TRADENO", true}, {"BUYSELL", true}, {"ORDERNO", false}, {"SECBOARD", false},
                  {"SECCODE", false}, {"PRICE", false}, {"QUANTITY", false}});
      break;
    case TableRole::kOrderBook:
      Require(t, {{"SECBOARD", true}, {"SECCODE", true}, {"BUYSELL", true}, {"PRICE", true}, {"QUANTITY", false}});
      // Book groups are keyed by the first 16 bytes of each row. The first two output fields must
      // therefore be exactly SECBOARD and SECCODE, and their widths must add up to
      // kBookGroupKeySize; for example, widths 4 and 12 pass while 6 and 12 fail.
      if (t.outputs.size() < 2 || t.FieldIndex("SECBOARD") != 0 || t.FieldIndex("SECCODE") != 1 ||
          t.outputs[0].size + t.outputs[1].size != static_cast<int32_t>(kBookGroupKeySize))
        Fail(where, "an order book starts with SECBOARD and SECCODE, 16 characters together");
      break;
    case TableRole::kPositions:
      Require(t, {{"ACCOUNT", true}, {"SECBOARD", true}, {"SECCODE", true}});
      break;
    case TableRole::kMessages:
      Require(t, {{"FROMUSER", false}, {"MESSAGE", false}});
      // JournalTable appends a new row for each write when the table has no key fields, which is
      // what makes each posted message a row of its own.
      if (has_keys()) Fail(where, "messages are appended, so the table has no key fields");
      break;
    case TableRole::kClock:
      if (t.FieldIndex("DATE") < 0 && t.FieldIndex("TIME") < 0) Fail(where, "a clock table needs DATE or TIME");
      break;
  }
  // All three of these roles Require SECBOARD and SECCODE above, so both indexes are non-negative
  // here. The widths are fixed at 4 and 12, which are the same 16 bytes the book groups use.
  if (t.role == TableRole::kSecurities || t.role == TableRole::kOrders || t.role == TableRole::kTrades) {
    const int board = t.FieldIndex("SECBOARD");
    const int code = t.FieldIndex("SECCODE");
    if (t.outputs[static_cast<std::size_t>(board)].size != 4 || t.outputs[static_cast<std::size_t>(code)].size != 12)
      Fail(where, "SECBOARD is 4 and SECCODE 12 characters wide");
  }
}

// Each action needs its input fields by name, with letter case ignored. withdraw_list also
// requires every ORDERNO input to lie in the repeatable group.
void CheckTransaction(const TransactionDef& t) {
  const std::string where = "transaction " + t.name;
  const auto need = [&](const char* name) {
    for (const FieldDef& f : t.inputs)
      if (SameName(f.name, name)) return;
    Fail(where, std::string("the action needs an input field ") + name);
  };
  switch (t.action) {
    case TransactionAction::kOrder:
      for (const char* n : {"SECBOARD", "SECCODE", "BUYSELL", "PRICE", "QUANTITY"}) need(n);
      break;
    case TransactionAction::kWithdraw: need("ORDERNO"); break;
    case TransactionAction::kWithdrawList:
      need("ORDERNO");
      for (const FieldDef& f : t.inputs)
        if (SameName(f.name, "ORDERNO") && !f.InRepeatGroup()) Fail(where, "ORDERNO must be a repeatable group field");
      break;
    case TransactionAction::kMessage: need("MESSAGE"); break;
  }
  // The repeatable group is one run of fields.
  int first = -1, last = -1;
  // Records the first and last group fields.
  for (std::size_t i = 0; i < t.inputs.size(); ++i)
    if (t.inputs[i].InRepeatGroup()) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
  // Every field between the first and last must be in the group; with no group fields, first stays
  // -1 and the loop does not run. Example: fields 0 to 3 flagged no, yes, no, yes give first 1 and
  // last 3, and the check fails at field 2.
  for (int i = first; i >= 0 && i <= last; ++i)
    if (!t.inputs[static_cast<std::size_t>(i)].InRepeatGroup()) Fail(where, "the repeatable group must be one run of fields");
}

// Decimals of a reference row: its DECIMALS value, else those of its FOSECTYPEID.
int RowDecimals(const TableDef& t, const Json& row, const std::map<std::string, int>& sectype_decimals) {
  // An integer DECIMALS in the JSON row wins. Otherwise a string FOSECTYPEID is trimmed and looked
  // up in the decimals gathered from the sectypes rows, and an unknown id fails. With neither key
  // present the result is 0. Only float fields use this value.
  if (const auto it = row.find("DECIMALS"); it != row.end() && it->is_number_integer()) return it->get<int>();
  if (const auto it = row.find("FOSECTYPEID"); it != row.end() && it->is_string()) {
    const auto found = sectype_decimals.find(std::string(TrimBlanks(it->get<std::string>())));
    if (found == sectype_decimals.end()) Fail("table " + t.name, "unknown FOSECTYPEID " + it->get<std::string>());
    return found->second;
  }
  return 0;
}

// Converts one JSON value to exactly f.size characters of record text. Strings are converted to
// Windows-1251, and numbers are taken as their JSON text. Text types are padded on the right and
// refused when too wide. Numeric types are parsed at the field's decimals: for fixed fields from
// the attribute bits, for float fields from the row, and 0 for integers.
std::string FieldText(const FieldDef& f, const Json& value, int row_decimals, const std::string& where) {
  const std::string at = where + ", field " + f.name;
  std::string text;
  if (value.is_string())
    text = grx::text::Utf8ToCp1251(value.get<std::string>());
  else if (value.is_number())
    text = value.dump();
  else
    Fail(at, "a value is a string or a number");
  switch (f.type) {
    case FieldType::kChar:
    case FieldType::kDate:
    case FieldType::kTime:
      if (static_cast<int32_t>(text.size()) > f.size) Fail(at, "value \"" + text + "\" is wider than the field");
      return PadRight(text, static_cast<std::size_t>(f.size));
    case FieldType::kInteger:
    case FieldType::kFixed:
    case FieldType::kFloat: {
      int decimals = 0;
      if (f.type == FieldType::kFixed) {
        // The decimals bits shifted down by 4 index this table; for example, attributes 0x20 give
        // index 2 and therefore 3 decimals.
        static const int kBits[4] = {2, 1, 3, 4};
        decimals = kBits[(f.attributes & kAttrDecimalsMask) >> 4];
      } else if (f.type == FieldType::kFloat) {
        decimals = row_decimals;
      }
      const auto amount = ParseDecimalAmount(text, decimals);
      if (!amount) Fail(at, "\"" + text + "\" is not a number with at most " + std::to_string(decimals) + " decimals");
      const std::string out = FormatNumber(*amount, static_cast<std::size_t>(f.size));
      // Reading the formatted text back must give the same amount. When f.size characters cannot
      // hold the value, the two amounts differ and the value is refused rather than stored
      // altered.
      if (ParseNumber(out) != amount) Fail(at, "\"" + text + "\" does not fit the field");
      return out;
    }
  }
  // Reached only for a type value the switch does not list, in which case the field stays blank.
  return std::string(static_cast<std::size_t>(f.size), ' ');
}

// Each row starts as record_size blanks, and each named field overwrites its own slice at its
// offset, so fields the row omits stay blank. In a keyed table the key is the padded text of the
// key fields concatenated in field order, which is the form JournalTable::Find takes. Two rows
// with the same key are refused.
void ParseRows(TableDef& t, const Json& rows, const std::map<std::string, int>& sectype_decimals) {
  const std::string where = "table " + t.name;
  std::set<std::string> keys;
  bool keyed = false;
  for (const FieldDef& f : t.outputs) keyed = keyed || f.IsKey();
  for (const Json& row : rows) {
    if (!row.is_object()) Fail(where, "a row is an object of field names and values");
    std::string record(static_cast<std::size_t>(t.record_size), ' ');
    // Decimals are resolved once per row, before its fields, because every float field in the row
    // uses them.
    const int decimals = RowDecimals(t, row, sectype_decimals);
    for (const auto& [name, value] : row.items()) {
      const int i = t.FieldIndex(name);
      if (i < 0) Fail(where, "a row names the unknown field " + name);
      const FieldDef& f = t.outputs[static_cast<std::size_t>(i)];
      record.replace(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size),
                     FieldText(f, value, decimals, where));
    }
    if (keyed) {
      std::string key;
      for (const FieldDef& f : t.outputs)
        if (f.IsKey()) key += record.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size));
      if (!keys.insert(key).second) Fail(where, "two rows have the key \"" + key + "\"");
    }
    t.rows.push_back(std::move(record));
  }
}

TableDef ParseTable(const Json& j, const std::set<std::string>& enums) {
  TableDef t;
  t.name = Text(j, "name", "table", true);
  const std::string where = "table " + t.name;
  t.caption = Text(j, "caption", where);
  t.description = Text(j, "description", where);
  // A table without a role is a plain reference table.
  t.role = ParseRole(j.contains("role") ? j["role"].get<std::string>() : "reference", where);
  // Roles other than the five reference-only ones default to updatable. Clock tables default to
  // clear-on-update and order-book tables to order_book. The file may override any of these
  // defaults, but a clear-on-update table must stay updatable.
  const bool engine_table = t.role != TableRole::kReference && t.role != TableRole::kBoards &&
                            t.role != TableRole::kFirms && t.role != TableRole::kUsers &&
                            t.role != TableRole::kSecTypes;
  if (Flag(j, "updatable", engine_table, where)) t.flags |= kTableUpdatable;
  if (Flag(j, "clear_on_update", t.role == TableRole::kClock, where)) t.flags |= kTableClearOnUpdate;
  if (Flag(j, "order_book", t.role == TableRole::kOrderBook, where)) t.flags |= kTableOrderBook;
  if ((t.flags & kTableClearOnUpdate) && !(t.flags & kTableUpdatable))
    Fail(where, "a clear-on-update table must be updatable");
  // Inputs and outputs get separate layouts, and input_size and record_size are each the sum of
  // their list's widths.
  t.inputs = ParseFields(ArrayOf(j, "input", where), true, enums, where, t.input_size);
  t.outputs = ParseFields(ArrayOf(j, "output", where), false, enums, where, t.record_size);
  if (t.outputs.empty()) Fail(where, "no output fields");
  if (t.outputs.size() > 255) Fail(where, "more than 255 output fields");
  // The input record travels inside access-point cookies, which are short strings.
  if (t.input_size > 96) Fail(where, "the input fields are wider than 96 characters together");
  // The role checks need the parsed outputs, so they run last.
  CheckRole(t);
  return t;
}

}  // namespace

// The order of steps matters: enums come before tables so fields can name them, table definitions
// come before rows, and sectype rows come before all other rows. JSON library errors raised while
// reading values, such as a role that is not a string, are rewrapped as EMarketError "market file:
// ...".
MarketDefinition LoadMarket(std::string_view json_text) {
  Json root;
  try {
    root = Json::parse(json_text);
  } catch (const Json::exception& e) {
    throw EMarketError(std::string("market file is not valid JSON: ") + e.what());
  }
  if (!root.is_object()) throw EMarketError("market file: the top level is an object");
  try {
    MarketDefinition m;
    m.name = Text(root, "name", "market", true);
    m.caption = Text(root, "caption", "market");
    m.description = Text(root, "description", "market");

    std::set<std::string> enum_names;
    for (const Json& e : ArrayOf(root, "enums", "market")) {
      m.enums.push_back(ParseEnum(e));
      if (!enum_names.insert(m.enums.back().name).second) Fail("enum " + m.enums.back().name, "defined twice");
    }
    std::set<TableRole> single_roles;
    for (const Json& j : ArrayOf(root, "tables", "market")) {
      TableDef t = ParseTable(j, enum_names);
      if (m.FindTable(t.name)) Fail("table " + t.name, "defined twice");
      // Reference and clock tables may repeat. Every other role belongs to at most one table,
      // which lets FindRole's first match stand for the table of that role.
      if (t.role != TableRole::kReference && t.role != TableRole::kClock && !single_roles.insert(t.role).second)
        Fail("table " + t.name, "another table already has this role");
      m.tables.push_back(std::move(t));
    }
    // Reference rows: security types first, since securities take their decimals from them.
    std::map<std::string, int> sectype_decimals;
    // tables[i] is the JSON object that m.tables[i] came from, because each table entry produced
    // exactly one TableDef, in order, or loading stopped.
    const Json& tables = root["tables"];
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < m.tables.size(); ++i) {
        TableDef& t = m.tables[i];
        // Pass 0 handles only the sectypes table and pass 1 handles every other table, so
        // sectype_decimals is complete before any securities row needs it.
        if ((t.role == TableRole::kSecTypes) != (pass == 0)) continue;
        ParseRows(t, ArrayOf(tables[i], "rows", "table " + t.name), sectype_decimals);
        if (t.role == TableRole::kSecTypes) {
          // CheckRole guaranteed FOSECTYPEID and DECIMALS in a sectypes table, so neither index is
          // -1. The map key is the trimmed type id, matching the trimmed lookup in RowDecimals,
          // and an unparsable DECIMALS gives 0.
          const FieldDef& id = t.outputs[static_cast<std::size_t>(t.FieldIndex("FOSECTYPEID"))];
          const FieldDef& dec = t.outputs[static_cast<std::size_t>(t.FieldIndex("DECIMALS"))];
          for (const std::string& r : t.rows)
            sectype_decimals[std::string(TrimBlanks(r.substr(static_cast<std::size_t>(id.offset), static_cast<std::size_t>(id.size))))] =
                static_cast<int>(ParseNumber(r.substr(static_cast<std::size_t>(dec.offset), static_cast<std::size_t>(dec.size))).value_or(0));
        }
      }
    // Securities without a DECIMALS column take their decimals from sectypes through FOSECTYPEID,
    // so that table must exist.
    if (m.FindRole(TableRole::kSecurities) && m.FindRole(TableRole::kSecurities)->FieldIndex("DECIMALS") < 0 &&
        !m.FindRole(TableRole::kSecTypes))
      Fail("table " + m.FindRole(TableRole::kSecurities)->name, "securities without DECIMALS need a sectypes table");

    for (const Json& j : ArrayOf(root, "transactions", "market")) {
      TransactionDef t;
      t.name = Text(j, "name", "transaction", true);
      const std::string where = "transaction " + t.name;
      if (m.FindTransaction(t.name)) Fail(where, "defined twice");
      t.caption = Text(j, "caption", where);
      t.description = Text(j, "description", where);
      const std::string action = Text(j, "action", where, true);
      if (action == "order")
        t.action = TransactionAction::kOrder;
      else if (action == "withdraw")
        t.action = TransactionAction::kWithdraw;
      else if (action == "withdraw_list")
        t.action = TransactionAction::kWithdrawList;
      else if (action == "message")
        t.action = TransactionAction::kMessage;
      else
        Fail(where, "action must be order, withdraw, withdraw_list or message");
      int32_t size = 0;
      t.inputs = ParseFields(ArrayOf(j, "input", where), true, enum_names, where, size);
      CheckTransaction(t);
      m.transactions.push_back(std::move(t));
    }

    // user and account are optional, while board, security, side, price and quantity are required.
    // The price stays text because its decimals depend on the security, which Market resolves when
    // it enters the order.
    for (const Json& o : ArrayOf(root, "orders", "market")) {
      SeedOrder s;
      s.user_id = Text(o, "user", "orders");
      s.account = Text(o, "account", "orders");
      s.board = Text(o, "board", "orders", true);
      s.security = Text(o, "security", "orders", true);
      const std::string side = Text(o, "side", "orders", true);
      if (side != "B" && side != "S") Fail("orders", "side is B or S");
      s.side = side[0];
      s.price = Text(o, "price", "orders", true);
      s.quantity = Integer(o, "quantity", "orders");
      m.seed_orders.push_back(std::move(s));
    }
    // The simulator object is optional, and so are both of its fields.
    if (root.contains("simulator")) {
      m.simulator_user = Text(root["simulator"], "user", "simulator");
      m.simulator_account = Text(root["simulator"], "account", "simulator");
    }
    // Each value must be a string. The user id is converted to Windows-1251, while the hash is
    // stored unchanged. Market later rejects any id that is not in USERS.
    if (root.contains("credentials")) {
      if (!root["credentials"].is_object()) Fail("credentials", "an object of user ids and password hashes");
      for (const auto& [user, hash] : root["credentials"].items()) {
        if (!hash.is_string()) Fail("credentials", "the hash of " + user + " must be a string");
        m.password_hashes[grx::text::Utf8ToCp1251(user)] = hash.get<std::string>();
      }
    }
    return m;
  } catch (const Json::exception& e) {
    throw EMarketError(std::string("market file: ") + e.what());
  }
}

}  // namespace qx
