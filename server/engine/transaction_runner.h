// Transactions: the fixed-width parameter string of a transaction cut into its fields (the
// fields before the repeatable group, each instance of the group, the fields after it),
// checked (numbers, enumerated values) and carried out as the transaction's action says:
// enter an order, withdraw one or a list of orders, or post a message.
//
// Thread-safety: stateless; any thread (the market and engine guard themselves).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/trading_types.h"
#include "market/market_definition.h"

namespace qx {

class Market;

struct TransactionOutcome {
  bool accepted = false;
  std::string text;  // Windows-1251
};

class TransactionParameters {
 public:
  // Cuts params by the transaction's input fields. A string shorter than a transaction
  // without a repeatable group is padded with blanks; any other length that the fields do not
  // explain is an error, and so is a value not among an enumerated field's constants or a
  // numeric field that is not blank and not a number. Gives nothing and sets error then.
  static std::optional<TransactionParameters> Parse(const TransactionDef& transaction, std::string_view params,
                                                    std::string& error);

  // A field outside the repeatable group (raw value, or empty when the transaction lacks it).
  std::string Raw(std::string_view field) const;
  std::string Text(std::string_view field) const;  // trimmed
  // A numeric field; blank counts as 0.
  int64_t Number(std::string_view field) const;
  bool Has(std::string_view field) const;
  // The instances of the repeatable group: field name -> raw value.
  const std::vector<std::map<std::string, std::string>>& GroupInstances() const { return groups_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::map<std::string, std::string>> groups_;
};

TransactionOutcome RunTransaction(Market& market, const TransactionDef& transaction, std::string_view params,
                                  const Trader& trader);

}  // namespace qx
