/*
 * Cuts a transaction's fixed-width parameter string into named fields by the transaction's input
 * definitions, checks numeric fields while cutting and enumerated fields against the market's
 * types afterwards, then carries out the transaction's action. RunTransaction drives the whole
 * path: Parse, then CheckEnums, then one of EnterOrder, a single withdrawal, WithdrawList or
 * SendMessage. Any failure comes back as a rejected outcome carrying the error text. Field names
 * are stored uppercased, so lookups through Raw, Text, Number and Has ignore ASCII letter case.
 * Outcome texts are Windows-1251, built from the _w1251 literals.
 */
#include "engine/transaction_runner.h"

#include "market/market.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

namespace {

using grx::Format;

// Only ASCII a–z are raised. Other bytes, such as Windows-1251 Cyrillic, stay as they are. Both
// the stored keys and every lookup pass through this, so they agree.
std::string Upper(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Numbers are checked while cutting; enumerated values need the market's types (CheckEnums).
bool CheckValue(const TransactionDef& t, const FieldDef& f, std::string_view value, std::string& error) {
  // A blank numeric value passes here, and Number later reads it as 0. Enumerated values are
  // checked afterwards by CheckEnums, which needs the market.
  if (IsNumeric(f.type) && !TrimBlanks(value).empty() && !ParseNumber(value)) {
    error = Format("Недопустимое число в поле %s транзакции %s: '%s'"_w1251.data(), f.name.c_str(), t.name.c_str(),
                   std::string(value).c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<TransactionParameters> TransactionParameters::Parse(const TransactionDef& t, std::string_view params,
                                                                  std::string& error) {
  // fixed sums the widths of the fields outside the repeatable group, and group the widths of one
  // group instance. Example: fields of 4 and 12 outside plus a one-field group of width 10 give
  // fixed 16 and group 10, so a 36-byte string holds 2 instances.
  std::size_t fixed = 0, group = 0;
  for (const FieldDef& f : t.inputs) (f.InRepeatGroup() ? group : fixed) += static_cast<std::size_t>(f.size);
  std::string text(params);
  // Only a transaction without a group is padded with blanks. With a group, a short string is left
  // as it is and fails the length check below.
  if (group == 0 && text.size() < fixed) text.resize(fixed, ' ');
  // With a group, the bytes beyond the fixed part must make whole instances. Zero instances is
  // allowed.
  const bool fits = group == 0 ? text.size() == fixed : text.size() >= fixed && (text.size() - fixed) % group == 0;
  if (!fits) {
    error = group == 0 ? Format("Неверная длина параметров транзакции %s: %zu, ожидается %zu"_w1251.data(),
                                t.name.c_str(), text.size(), fixed)
                       : Format("Неверная длина параметров транзакции %s: %zu, ожидается %zu + N * %zu"_w1251.data(),
                                t.name.c_str(), text.size(), fixed, group);
    return std::nullopt;
  }
  const std::size_t instances = group == 0 ? 0 : (text.size() - fixed) / group;
  TransactionParameters out;
  out.groups_.resize(instances);
  std::size_t at = 0;
  // take reads the next f.size bytes at the running offset at, so fields must be taken in the
  // order they lie in the string. The value is stored raw, untrimmed, under the uppercased name,
  // and a later field of the same name overwrites an earlier one. On failure, error is left set by
  // CheckValue.
  const auto take = [&](const FieldDef& f, std::map<std::string, std::string>& into) {
    const std::string value = text.substr(at, static_cast<std::size_t>(f.size));
    at += static_cast<std::size_t>(f.size);
    into[Upper(f.name)] = value;
    return CheckValue(t, f, value, error);
  };
  // The first group field starts one pass that takes every instance of the run of group fields
  // beginning there, instance by instance. group_done then makes the loop skip the rest of that
  // run. Fields after the group continue at the offset past all instances.
  bool group_done = false;
  for (std::size_t i = 0; i < t.inputs.size(); ++i) {
    const FieldDef& f = t.inputs[i];
    if (!f.InRepeatGroup()) {
      if (!take(f, out.values_)) return std::nullopt;
      continue;
    }
    if (group_done) continue;
    group_done = true;
    for (std::size_t k = 0; k < instances; ++k)
      for (std::size_t j = i; j < t.inputs.size() && t.inputs[j].InRepeatGroup(); ++j)
        if (!take(t.inputs[j], out.groups_[k])) return std::nullopt;
  }
  return out;
}

// Only fields outside the repeatable group are looked up here; group values are reached through
// GroupInstances.
std::string TransactionParameters::Raw(std::string_view field) const {
  const auto found = values_.find(Upper(field));
  return found == values_.end() ? std::string() : found->second;
}

std::string TransactionParameters::Text(std::string_view field) const { return std::string(TrimBlanks(Raw(field))); }

// A blank or unparsable value gives 0, including a character field read as a number.
int64_t TransactionParameters::Number(std::string_view field) const { return ParseNumber(Raw(field)).value_or(0); }

// True whenever the transaction has the field, even when its value is blank.
bool TransactionParameters::Has(std::string_view field) const { return values_.count(Upper(field)) != 0; }

namespace {

// An enumerated input must hold one of its type's constants.
bool CheckEnums(const MarketDefinition& m, const TransactionDef& t, const TransactionParameters& p, std::string& error) {
  // Only fields outside the group are checked. The raw value must equal a constant padded or cut
  // to the field width, so a blank value passes only if some constant is blank. A field whose
  // enum_type names no type in the market is not checked.
  for (const FieldDef& f : t.inputs) {
    if (f.enum_type.empty() || f.InRepeatGroup()) continue;
    const std::string value = p.Raw(f.name);
    for (const EnumDef& e : m.enums) {
      if (e.name != f.enum_type) continue;
      bool known = false;
      for (const EnumConstant& c : e.constants) known = known || PadRight(c.value, static_cast<std::size_t>(f.size)) == value;
      if (!known) {
        error = Format("Недопустимое значение поля %s: '%s'"_w1251.data(), f.name.c_str(), value.c_str());
        return false;
      }
    }
  }
  return true;
}

// A present but blank ACCOUNT is rejected before the engine is asked; a transaction without
// ACCOUNT goes on with an empty account. A BUYSELL that is not exactly one character becomes '?',
// which is left for the engine to judge. Each flag is true only for its one letter, and blank
// numbers become 0.
TransactionOutcome EnterOrder(Market& market, const TransactionParameters& p, const Trader& trader) {
  if (p.Has("ACCOUNT") && p.Text("ACCOUNT").empty()) return {false, std::string("Не указан торговый счёт"_w1251)};
  OrderEntry e;
  e.board = p.Text("SECBOARD");
  e.security = p.Text("SECCODE");
  const std::string side = p.Text("BUYSELL");
  e.side = side.size() == 1 ? side[0] : '?';
  e.market = p.Text("MKTLIMIT") == "M";
  e.one_price = p.Text("SPLITFLAG") == "O";
  e.cancel_rest = p.Text("IMMCANCEL") == "W";
  e.price = p.Number("PRICE");
  e.quantity = p.Number("QUANTITY");
  e.hidden = p.Number("HIDDEN");
  e.account = p.Text("ACCOUNT");
  e.broker_ref = p.Text("BROKERREF");
  e.ext_ref = p.Text("EXTREF");
  e.trader = trader;
  const EngineResult r = market.Engine()->Enter(e);
  return {r.accepted, r.text};
}

// Each instance is withdrawn on its own, and a refused one does not stop the rest. at throws
// std::out_of_range if the group has no ORDERNO field. An unparsable number is passed as 0. The
// outcome is accepted when at least one order was withdrawn, and its text is the count line
// followed by every engine text, each after "; ".
TransactionOutcome WithdrawList(Market& market, const TransactionParameters& p, const Trader& trader) {
  if (p.GroupInstances().empty()) return {false, std::string("Не указано ни одной заявки"_w1251)};
  int withdrawn = 0;
  std::string details;
  for (const auto& instance : p.GroupInstances()) {
    const auto number = ParseNumber(instance.at("ORDERNO"));
    const EngineResult r = market.Engine()->Withdraw(number.value_or(0), trader);
    if (r.accepted) ++withdrawn;
    details += "; " + r.text;
  }
  const std::string text = Format("Снято заявок: %d из %zu"_w1251.data(), withdrawn, p.GroupInstances().size()) + details;
  return {withdrawn > 0, text};
}

// A blank USERIDTO posts to every user. A named recipient is looked up before the message text is
// checked.
TransactionOutcome SendMessage(Market& market, const TransactionParameters& p, const Trader& trader) {
  const std::string to = p.Text("USERIDTO");
  if (!to.empty() && !market.FindUser(to))
    return {false, Format("Пользователь %s не найден"_w1251.data(), to.c_str())};
  const std::string text = p.Text("MESSAGE");
  if (text.empty()) return {false, std::string("Пустое сообщение не отправляется"_w1251)};
  market.PostMessage(trader, to, text);
  return {true, to.empty() ? std::string("Сообщение отправлено всем пользователям"_w1251)
                           : Format("Сообщение отправлено пользователю %s"_w1251.data(), to.c_str())};
}

}  // namespace

// CheckEnums runs only after Parse has succeeded, since it reads the parsed values. An error from
// either step is returned as a rejected outcome.
TransactionOutcome RunTransaction(Market& market, const TransactionDef& t, std::string_view params,
                                  const Trader& trader) {
  std::string error;
  const auto p = TransactionParameters::Parse(t, params, error);
  if (!p || !CheckEnums(market.Definition(), t, *p, error)) return {false, error};
  switch (t.action) {
    case TransactionAction::kOrder: return EnterOrder(market, *p, trader);
    case TransactionAction::kWithdraw: {
      // A blank ORDERNO reaches the engine as order 0.
      const EngineResult r = market.Engine()->Withdraw(p->Number("ORDERNO"), trader);
      return {r.accepted, r.text};
    }
    case TransactionAction::kWithdrawList: return WithdrawList(market, *p, trader);
    case TransactionAction::kMessage: return SendMessage(market, *p, trader);
  }
  // Reached only for an action value outside the handled enumerators.
  return {false, std::string("Неизвестное действие транзакции"_w1251)};
}

}  // namespace qx
