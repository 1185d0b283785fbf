// Market files: loading, the interface description clients read from them, and the rules
// a broken file is refused by.
#include <gtest/gtest.h>

#include "engine/transaction_runner.h"
#include "market/market.h"
#include "market/market_loader.h"
#include "os/data_files.h"
#include "platform/win1251.h"
#include "support/table_reader.h"

namespace qx {
namespace {

using testing::InterfaceInfo;
using testing::ParseInterface;

// The console probe's fixed order.
const std::string kProbeOrder =
    "L01-00000F00BMS PEQBREESR        00000000000000000000000000001/$iqi$249435                    ";

// FileMarket reads the named file from the QXSERVER_MARKETS directory and hands its text to
// LoadMarket. A read failure becomes a std::runtime_error carrying ReadWholeFile's error text, so
// a test fails at once instead of running without a market. Errors from LoadMarket itself pass
// through unchanged.
MarketDefinition FileMarket(const std::string& name) {
  std::string error;
  const auto text = ReadWholeFile(std::string(QXSERVER_MARKETS) + "/" + name, error);
  if (!text) throw std::runtime_error(error);
  return LoadMarket(*text);
}

// The interface kind as clients derive it: 1 without FOSECTYPES, else 3 when FORM_ tables exist.
int InterfaceKind(const InterfaceInfo& info) {
  // Both flags only ever turn on, so the order of the tables does not matter. rfind with position
  // 0 is a prefix test: it is true for "FORM_A" and false for "XFORM_A".
  bool sectypes = false, forms = false;
  for (const auto& t : info.tables) {
    sectypes = sectypes || t.name == "FOSECTYPES";
    forms = forms || t.name.rfind("FORM_", 0) == 0;
  }
  // Example: tables {FOSECTYPES, FORM_A} give 3, and {FOSECTYPES} alone gives 2. A FORM_ table
  // without FOSECTYPES still gives 1, because the sectypes test comes first.
  return !sectypes ? 1 : forms ? 3 : 2;
}

TEST(DemoMarket, DescribesItselfAsClientsReadIt) {
  Market market(LoadMarket(EmbeddedDemoMarket()));
  const InterfaceInfo info = ParseInterface(market.InterfaceDescription());
  EXPECT_EQ(info.name, "QXDEMO");
  EXPECT_EQ(InterfaceKind(info), 1);

  // A set ignores how many enums share a kind. The expectation is that kinds 0, 1 and 2 all occur
  // and no other kind does.
  std::set<int> kinds;
  for (const auto& e : info.enums) kinds.insert(e.kind);
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2}));  // check box, radio group, drop-down list
  // The first constant of the first enum is expected as value, '=', one caption, a NUL, then a
  // second caption. The NUL is added as a char because a string literal would end there.
  const std::string buy = "B=" + std::string("Купля"_w1251) + '\0' + std::string("Покупка"_w1251);
  EXPECT_EQ(info.enums[0].constants[0], buy);

  // The flags are compared as whole numbers, so a change that sets any extra bit on these tables
  // breaks the test.
  EXPECT_EQ(info.Table("BOARDS").flags, 0u);
  EXPECT_EQ(info.Table("SECURITIES").flags, 1u);
  EXPECT_EQ(info.Table("SYSTIME").flags, 3u);
  EXPECT_EQ(info.Table("QXSYSTIME").flags, 3u);
  EXPECT_EQ(info.Table("ORDERBOOK").flags, 5u);

  const auto& secs = info.Table("SECURITIES");
  // The output fields lie back to back. The first is 4 wide, so the second starts at offset 4 and
  // spans 12 characters.
  EXPECT_EQ(secs.outputs[0].size, 4);
  EXPECT_EQ(secs.outputs[1].size, 12);
  EXPECT_EQ(secs.outputs[1].attributes, 3u);  // key and security code
  EXPECT_EQ(secs.outputs[1].offset, 4);
  EXPECT_GE(secs.FieldIndex("DECIMALS"), 0);

  const auto& order = info.Transaction("ORDER");
  // This record size is what lets kProbeOrder parse as a single ORDER record in the next test.
  EXPECT_EQ(order.record_size, 94);  // the console probe's order is one of these
  // Only bit 0x08 is checked, so other attribute bits of that input may change without failing
  // this.
  EXPECT_EQ(info.Transaction("WITHDRAWLIST").inputs[0].attributes & 0x08, 0x08u);
  EXPECT_GE(info.Table("BCMESSAGES").FieldIndex("FROMUSER"), 0);
  EXPECT_EQ(info.Transaction("SENDMESSAGE").inputs[0].name, "USERIDTO");
}

TEST(DemoMarket, ProbeOrderIsAMarketBuyOfOneLotThatTrades) {
  Market market(LoadMarket(EmbeddedDemoMarket()));
  const TransactionDef& order = *market.Definition().FindTransaction("ORDER");
  std::string error;
  // Parse splits the fixed-width text by the ORDER definition's fields. On failure it returns
  // nothing and leaves the reason in error, which the assertion prints.
  const auto p = TransactionParameters::Parse(order, kProbeOrder, error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->Text("ACCOUNT"), "L01-00000F00");
  EXPECT_EQ(p->Text("BUYSELL"), "B");
  EXPECT_EQ(p->Text("MKTLIMIT"), "M");
  EXPECT_EQ(p->Text("SPLITFLAG"), "S");
  // Raw is used so the single blank itself is compared. EXTREF, whose characters in the probe are
  // the trailing blanks, reads as empty through Text.
  EXPECT_EQ(p->Raw("IMMCANCEL"), " ");
  EXPECT_EQ(p->Text("SECBOARD"), "PEQB");
  EXPECT_EQ(p->Text("SECCODE"), "REESR");
  // With MKTLIMIT "M" the order is a market order, and its PRICE field is all zeros.
  EXPECT_EQ(p->Number("PRICE"), 0);
  EXPECT_EQ(p->Number("HIDDEN"), 0);
  EXPECT_EQ(p->Number("QUANTITY"), 1);
  EXPECT_EQ(p->Text("BROKERREF"), "/$iqi$249435");
  EXPECT_EQ(p->Text("EXTREF"), "");

  // RunTransaction executes the probe against the demo market with a default Trader. For the text
  // to report one of one lots filled, the demo's seeded book must hold something to trade against
  // on PEQB REESR.
  const TransactionOutcome done = RunTransaction(market, order, kProbeOrder, Trader{});
  EXPECT_TRUE(done.accepted) << done.text;
  EXPECT_NE(done.text.find("исполнено 1 из 1"_w1251), std::string::npos) << done.text;
}

TEST(DerivativesMarket, HasTwoRefreshPackagesAndDecimalsFromSecurityTypes) {
  Market market(FileMarket("derivatives.json"));
  const InterfaceInfo info = ParseInterface(market.InterfaceDescription());
  EXPECT_EQ(InterfaceKind(info), 3);
  // SECURITIES has no DECIMALS field here. The engine's per-security decimals checked below
  // therefore come from elsewhere in the file: 0, 4 and 2 for three contracts.
  EXPECT_LT(info.Table("SECURITIES").FieldIndex("DECIMALS"), 0);
  ASSERT_NE(market.Engine(), nullptr);
  EXPECT_EQ(market.Engine()->Find("FUTB", "IDX-12")->decimals, 0);
  EXPECT_EQ(market.Engine()->Find("FUTB", "USD-12")->decimals, 4);
  EXPECT_EQ(market.Engine()->Find("OPTB", "IDX-C115")->decimals, 2);
  // The seeded book of a four-decimal contract is in its units.
  const auto quote = market.Engine()->Quote(std::string("FUTB") + "USD-12      ");
  // The key is the board followed by the code padded with blanks to 12 characters ("USD-12" plus
  // six spaces), the width of SECCODE.
  ASSERT_TRUE(quote);
  // 912400 in four-decimal units is 91.2400.
  EXPECT_EQ(quote->offer, 912400);
}

// A market file with one table and one enumerated type, each replaceable.
std::string Minimal(const std::string& table, const std::string& enum_type = R"({"name": "YN", "kind": "check", "size": 1,
    "constants": [{"value": "N", "caption": "no"}, {"value": "Y", "caption": "yes"}]})") {
  // Plain concatenation with no escaping, so table and enum_type must each be a valid JSON object.
  // The result always has exactly one enum and one table.
  return R"({"name": "M", "enums": [)" + enum_type + R"(], "tables": [)" + table + "]}";
}

TEST(MarketLoader, RefusesBrokenFilesWithAClearText) {
  // A valid 4-wide key field. Cases reuse it where the fault lies elsewhere, so only the intended
  // rule can fail.
  const std::string good_field = R"({"name": "ID", "type": "char", "size": 4, "key": true})";
  struct Case {
    std::string json;
    std::string expected;
  };
  // Each case breaks one rule. expected is a substring of the error text, not the whole message.
  const Case cases[] = {
      {"{", "not valid JSON"},
      {Minimal(R"({"name": "T", "output": [{"name": "A", "type": "text", "size": 4}]})"), "unknown field type \"text\""},
      {Minimal(R"({"name": "T", "output": [{"name": "A", "type": "char", "size": 1, "enum": "NOPE"}]})"),
       "enumerated type NOPE is not defined"},
      {Minimal(R"({"name": "T", "output": [)" + good_field + "]}",
               R"({"name": "E", "kind": "combo", "size": 2, "constants": [{"value": "A", "caption": "x"}]})"),
       "constant \"A\" is not 2 characters wide"},
      {Minimal(R"({"name": "T", "output": [)" + good_field + "]}",
               R"({"name": "E", "kind": "check", "size": 1, "constants": [{"value": "A", "caption": "x"}]})"),
       "exactly two constants"},
      {Minimal(R"({"name": "T", "output": [)" + good_field + R"(], "rows": [{"ID": "A"}, {"ID": "A"}]})"),
       "two rows have the key"},
      {Minimal(R"({"name": "T", "output": [)" + good_field + R"(], "rows": [{"ID": "TOOLONG"}]})"),
       "is wider than the field"},
      {Minimal(R"({"name": "T", "output": [{"name": "N", "type": "float", "size": 6}], "rows": [{"N": "1.5"}]})"),
       "not a number with at most 0 decimals"},
      {Minimal(R"({"name": "T", "output": [{"name": "A", "type": "char", "size": 1, "group": true}]})"),
       "only transaction input fields belong to a repeatable group"},
      {Minimal(R"({"name": "T", "role": "orderbook", "output": [{"name": "BUYSELL", "type": "char", "size": 1, "key": true},
          {"name": "SECBOARD", "type": "char", "size": 4, "key": true}, {"name": "SECCODE", "type": "char", "size": 12, "key": true},
          {"name": "PRICE", "type": "float", "size": 8, "key": true}, {"name": "QUANTITY", "type": "integer", "size": 8}]})"),
       "starts with SECBOARD and SECCODE"},
      {Minimal(R"({"name": "T", "updatable": false, "clear_on_update": true, "output": [)" + good_field + "]}"),
       "clear-on-update table must be updatable"},
      {Minimal(R"({"name": "T", "role": "messages", "output": [)" + good_field + "]}"), "needs a field FROMUSER"},
      {Minimal(R"({"name": "T", "input": [{"name": "P", "type": "char", "size": 97}], "output": [)" + good_field + "]}"),
       "wider than 96 characters"},
  };
  // If LoadMarket returns, the case fails. An exception of any type other than EMarketError is not
  // caught here and fails the whole test.
  for (const Case& c : cases) {
    try {
      LoadMarket(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const EMarketError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

TEST(MarketLoader, MarketsThatDoNotFitTogetherAreRefused) {
  MarketDefinition no_orders = LoadMarket(EmbeddedDemoMarket());
  // Each of these definitions loads without error; the checks that fail happen in the Market
  // constructor. That is why each definition is edited between LoadMarket and construction.
  // erase_if drops every table with the orders role.
  std::erase_if(no_orders.tables, [](const TableDef& t) { return t.role == TableRole::kOrders; });
  EXPECT_THROW(Market{std::move(no_orders)}, EMarketError);

  MarketDefinition bad_seed = LoadMarket(EmbeddedDemoMarket());
  // The first seed order now names a security the market does not have.
  bad_seed.seed_orders[0].security = "NOSUCH";
  EXPECT_THROW(Market{std::move(bad_seed)}, EMarketError);

  MarketDefinition stranger = LoadMarket(EmbeddedDemoMarket());
  // Adds a password entry for a user name, NOBODY, that the demo market does not define.
  // Construction must refuse it.
  stranger.password_hashes["NOBODY"] = "pbkdf2-sha256$1$AAAAAAAAAAA$AAAA";
  EXPECT_THROW(Market{std::move(stranger)}, EMarketError);
}

}  // namespace
}  // namespace qx
