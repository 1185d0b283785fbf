/*
 * Tests ReadInterface on byte descriptions built with the test block builder. Each test checks the
 * tree it returns: the interface, its enum types, tables and transactions, and their input and
 * output fields. The checks cover how texts split into caption and description, field offsets and
 * keys, what the attribute word gives, the rules that pick a reference kind, and which tables form
 * an order book or package. They also cover lookup by name and fallback display names. Truncated
 * or malformed bytes must raise EBlockFormat, and an undefined enum type must raise
 * EInterfaceError.
 */
#include "model/vorna_iface.h"

#include <gtest/gtest.h>

#include <string>

#include "model/block_reader.h"
#include "model/ref_kind.h"
#include "model/tests/block_builder.h"
#include "platform/win1251.h"

namespace qx {
namespace {

using test::Description;
using test::EnumDef;
using test::FieldDef;
using test::IfaceDef;
using test::MessageDef;

// Builds the description bytes for a definition and reads them back.
std::unique_ptr<TVornaIface> Read(const IfaceDef& def) { return ReadInterface(Description(def)); }

TEST(VornaIfaceTest, CaptionTextSplitsAtFirstNul) {
  struct Case {
    std::string text, caption, description;
    bool has_descriptions;
  };
  // The caption is the text up to the first NUL. Everything after that NUL, later NULs included,
  // is the description.
  const Case cases[] = {
      {std::string("Word\0A much longer sentence\0with a second NUL", 45), "Word",
       std::string("A much longer sentence\0with a second NUL", 40), true},
      {std::string("Word\0", 5), "Word", "", true},  // a trailing NUL still marks descriptions
      {"Word", "Word", "", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const auto iface = Read({.caption = c.text});
    EXPECT_EQ(iface->Caption(), c.caption);
    EXPECT_EQ(iface->Description(), c.description);
    EXPECT_EQ(iface->HasDescriptions(), c.has_descriptions);
  }
}

TEST(VornaIfaceTest, DescriptionDeepInsideSetsHasDescriptions) {
  // A description in a single field's caption is enough to set the interface-wide flag.
  const auto iface = Read({.transactions = {{.name = "ORDER", .inputs = {{.name = "PRICE", .caption = std::string("Цена") + '\0' + "Лимит"}}}}});
  ASSERT_TRUE(iface->HasDescriptions());
  EXPECT_EQ(iface->Transactions().Items(0).InputFields().Items(0).Description(), "Лимит");
}

TEST(VornaIfaceTest, FieldOffsetsRecordSizeAndLastKey) {
  struct Case {
    std::vector<int32_t> attrs;
    int last_key;
  };
  // Offsets are running sums (0, 4, 16) and the record size is 4+12+10=26, whatever the
  // attributes. LastKeyIndex is the last field with attribute 1, or -1 if there is none: {1,0,1}
  // gives 2.
  const Case cases[] = {{{1, 1, 0}, 1}, {{0, 0, 0}, -1}, {{1, 0, 1}, 2}, {{0, 1, 0}, 1}};
  for (const Case& c : cases) {
    const auto iface = Read({.tables = {{.name = "T", .outputs = {{.name = "A", .size = 4, .attrs = c.attrs[0]},
                                                                   {.name = "B", .size = 12, .attrs = c.attrs[1]},
                                                                   {.name = "C", .size = 10, .attrs = c.attrs[2]}}}}});
    const TVornaFields& out = iface->Tables().Items(0).OutputFields();
    EXPECT_EQ(out.Items(0).Offset(), 0);
    EXPECT_EQ(out.Items(1).Offset(), 4);
    EXPECT_EQ(out.Items(2).Offset(), 16);
    EXPECT_EQ(out.RecordSize(), 26);
    EXPECT_EQ(out.LastKeyIndex(), c.last_key);
    EXPECT_FALSE(out.IsInput());
  }
}

TEST(VornaIfaceTest, TablesCarryFlagsAndOutputsTransactionsDoNot) {
  // Two transactions after a table: if a transaction were read with a flag word or an
  // output list, the second one would come out garbled or the read would overrun.
  const auto iface = Read({.tables = {{.name = "ORDERS", .inputs = {{.name = "FILTER", .size = 3, .default_value = "ALL"}},
                                       .outputs = {{.name = "ORDERNO", .size = 8, .attrs = kAttrKey}},
                                       .flags = kTableUpdatable | kTableClearOnUpdate}},
                           .transactions = {{.name = "ORDER", .inputs = {{.name = "QTY", .size = 5, .type = ftInteger}}},
                                            {.name = "WD_ORDER", .inputs = {{.name = "ORDERNO", .size = 8}}}}});
  // The flag word sets both Updatable and ClearOnUpdate but not OrderBookFlag.
  const TVornaMessage& table = iface->Tables().Items(0);
  EXPECT_TRUE(table.IsTable());
  EXPECT_TRUE(table.Updatable());
  EXPECT_TRUE(table.ClearOnUpdate());
  EXPECT_FALSE(table.OrderBookFlag());
  EXPECT_EQ(table.InputFields().Items(0).DefaultValue(), "ALL");
  EXPECT_TRUE(table.InputFields().Items(0).IsInput());
  ASSERT_EQ(iface->Transactions().Count(), 2);
  EXPECT_FALSE(iface->Transactions().Items(0).IsTable());
  EXPECT_EQ(iface->Transactions().Items(1).Name(), "WD_ORDER");
  EXPECT_EQ(iface->Transactions().Items(1).InputFields().Items(0).Name(), "ORDERNO");
  // A transaction never gets an output list.
  EXPECT_EQ(iface->Transactions().Items(1).OutputFields().Count(), 0);
}

TEST(VornaIfaceTest, AttributeWordGivesKeySecCodeAndDecimals) {
  struct Case {
    TQXFieldType type;
    int32_t attrs;
    bool key, sec_code;
    int decimals;
  };
  // The same word 0x30 gives 4 decimals for a fixed field, -1 for a float and 0 for an integer, so
  // decimals depend on the type. 0x21 and 0x31 both mark a key.
  const Case cases[] = {
      {ftFixed, 0x21, true, false, 3}, {ftFixed, 0x02, false, true, 2}, {ftFixed, 0x10, false, false, 1},
      {ftFixed, 0x30, false, false, 4}, {ftFloat, 0x30, false, false, -1}, {ftInteger, 0x31, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    const auto iface = Read({.tables = {{.name = "T", .outputs = {{.name = "F", .size = 9, .type = c.type, .attrs = c.attrs}}}}});
    const TVornaField& f = iface->Tables().Items(0).OutputFields().Items(0);
    EXPECT_EQ(f.FieldType(), c.type);
    EXPECT_EQ(f.IsKey(), c.key);
    EXPECT_EQ(f.IsSecCode(), c.sec_code);
    EXPECT_EQ(f.Decimals(), c.decimals);
    EXPECT_EQ(f.Attributes(), c.attrs);
  }
}

TEST(VornaIfaceTest, RefKindRules) {
  struct Case {
    const char* field;
    bool sec_code;
    const char* message;
    bool flag_output;
    TRefKind expected;
  };
  // In these cases SECCODE is a security except in SECURITIES (any case) and SECS. SECBOARD (any
  // case) is a board. User-like names are users except in USERS. Firm names are firms except in
  // FIRMS. A bare ID, in any case, is user-or-firm only when the message has a flag output.
  const Case cases[] = {
      {"SECCODE", true, "TRADES", false, rkSecurity},
      {"SECCODE", true, "securities", false, rkNone},  // securities tables do not refer to themselves
      {"SECCODE", true, "SECS", false, rkNone},
      {"secboard", false, "TRADES", false, rkBoard},
      {"SECBOARD", true, "SECURITIES", false, rkBoard},  // falls through to the board rule
      {"BuyUserId", false, "TRADES", false, rkUser},
      {"FROMUSER", false, "MESSAGES", false, rkUser},
      {"USERID", false, "users", false, rkNone},
      {"FIRMID", false, "USERS", false, rkFirm},  // the user rule fails only for USERS
      {"CPFIRMID", false, "ORDERS", false, rkFirm},
      {"FIRMID", false, "FIRMS", false, rkNone},
      {"ID", false, "FIRMS", true, rkUserOrFirm},
      {"id", false, "ACCOUNTS", true, rkUserOrFirm},
      {"ID", false, "ACCOUNTS", false, rkNone},
      {"IDX", false, "ACCOUNTS", true, rkNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " in " + c.message);
    EXPECT_EQ(DeriveRefKind(c.field, c.sec_code, c.message, c.flag_output), c.expected);
  }
}

TEST(VornaIfaceTest, RefKindSeesFlagColumnAfterTheIdField) {
  const auto iface = Read({.tables = {{.name = "PARTIES", .inputs = {{.name = "ID"}},
                                       .outputs = {{.name = "ID"}, {.name = "NAME"}, {.name = "TYPEFLAG"}}},
                                      {.name = "LOWER", .outputs = {{.name = "ID"}, {.name = "flags"}}}}});
  // TYPEFLAG comes after ID and after NAME, yet ID still gets rkUserOrFirm. So the flag output is
  // known for the whole message before any field's kind is set, and this holds for the input ID
  // too.
  EXPECT_EQ(iface->Tables().Items(0).OutputFields().Items(0).RefKind(), rkUserOrFirm);
  EXPECT_EQ(iface->Tables().Items(0).InputFields().Items(0).RefKind(), rkUserOrFirm);
  EXPECT_FALSE(iface->Tables().Items(1).HasFlagOutput());  // "FLAG" counts letter case
  EXPECT_EQ(iface->Tables().Items(1).OutputFields().Items(0).RefKind(), rkNone);
}

TEST(VornaIfaceTest, InterfaceKindAndPackage2Tables) {
  struct Case {
    std::vector<std::string> tables;
    int kind;
    std::vector<bool> package2;
  };
  // In these cases FOSECTYPES in any case gives kind 2, adding FORMS gives kind 3, and other sets
  // give 1. Only under kind 3 is form_orders marked as a package-2 table.
  const Case cases[] = {
      {{"SECURITIES"}, 1, {false}},
      {{"form_orders", "SECURITIES"}, 1, {false, false}},  // FORM_ tables alone do not make kind 3
      {{"fosectypes", "SECURITIES"}, 2, {false, false}},
      {{"FOSECTYPES", "form_orders", "FORMS"}, 3, {false, true, false}},
  };
  for (const Case& c : cases) {
    IfaceDef def;
    for (const std::string& name : c.tables) def.tables.push_back({.name = name});
    const auto iface = Read(def);
    EXPECT_EQ(iface->InterfaceKind(), c.kind);
    for (std::size_t i = 0; i < c.tables.size(); ++i)
      EXPECT_EQ(iface->Tables().Items(static_cast<int>(i)).IsPackage2Table(), c.package2[i]) << c.tables[i];
  }
}

TEST(VornaIfaceTest, OrderBookByFlagOrExactName) {
  const auto iface = Read({.tables = {{.name = "QUOTEBOOK"}, {.name = "quotebook"}, {.name = "ORDERBOOK"},
                                      {.name = "DEPTH", .flags = kTableOrderBook}, {.name = "TRADES", .flags = 3}}});
  // The exact upper-case QUOTEBOOK counts and the lower-case one does not. ORDERBOOK counts by
  // name and DEPTH by its flag, while TRADES with flags 3 does not.
  const bool expected[] = {true, false, true, true, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(iface->Tables().Items(i).IsOrderBook(), expected[i]) << i;
}

TEST(VornaIfaceTest, FindIgnoresCaseFindEnumTypeDoesNot) {
  const auto iface = Read({.enums = {{.name = "Side", .constants = {"B=Buy"}}},
                           .tables = {{.name = "Orders", .outputs = {{.name = "BUYSELL", .enum_name = "Side"}}}}});
  EXPECT_EQ(iface->Tables().Find("ORDERS"), 0);
  EXPECT_EQ(iface->Tables().Find("TRADES"), -1);
  // The field points at the very object FindEnumType returns.
  EXPECT_EQ(&iface->EnumTypes().FindEnumType("Side"), iface->Tables().Items(0).OutputFields().Items(0).EnumType());
  // FindEnumType compares case exactly, and on a miss it throws rather than returning an index.
  EXPECT_THROW(iface->EnumTypes().FindEnumType("SIDE"), EInterfaceError);
}

TEST(VornaIfaceTest, DisplayNameFallsBackToNameThenClass) {
  const auto iface = Read({.name = "", .caption = "", .tables = {{.name = "T", .outputs = {{.name = "F"}, {.name = ""}}, .caption = "Table"}}});
  // With name and caption both empty, the class name is shown.
  EXPECT_EQ(iface->DisplayName(), "TVornaIface");
  EXPECT_EQ(iface->Tables().Items(0).DisplayName(), "Table");
  EXPECT_EQ(iface->Tables().Items(0).OutputFields().Items(0).DisplayName(), "F");
  EXPECT_EQ(iface->Tables().Items(0).OutputFields().Items(1).DisplayName(), "TVornaField");
  // Fields point back to their list, and tables to their interface.
  EXPECT_EQ(iface->Tables().Items(0).OutputFields().Items(0).Owner(), &iface->Tables().Items(0).OutputFields());
  EXPECT_EQ(iface->Tables().Items(0).Iface(), iface.get());
}

TEST(VornaIfaceTest, UndefinedEnumTypeStopsReading) {
  try {
    Read({.tables = {{.name = "T", .outputs = {{.name = "F", .enum_name = "Missing"}}}}});
    FAIL() << "no error";
  } catch (const EInterfaceError& e) {
    // The expected message is compared as Windows-1251 bytes.
    EXPECT_EQ(std::string(e.what()), std::string("Перечислимый тип Missing не определен"_w1251));
  }
}

TEST(VornaIfaceTest, EveryTruncationOfADescriptionIsRejected) {
  const std::string full = Description({.enums = {{.name = "Side", .constants = {"B=Buy", "S=Sell"}}},
                                        .tables = {{.name = "ORDERS", .inputs = {{.name = "I", .default_value = "x"}},
                                                    .outputs = {{.name = "SIDE", .enum_name = "Side"}}, .flags = 1}},
                                        .transactions = {{.name = "ORDER", .inputs = {{.name = "Q", .size = 3}}}}});
  ASSERT_NO_THROW(ReadInterface(full));
  // Every proper prefix, the empty one included, must throw EBlockFormat, so no prefix parses as a
  // shorter valid description.
  for (std::size_t length = 0; length < full.size(); ++length)
    EXPECT_THROW(ReadInterface(std::string_view(full).substr(0, length)), EBlockFormat) << length;
}

TEST(VornaIfaceTest, MalformedCountsAndLengthsAreRejected) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each byte string breaks one rule: a negative text length, a text longer than the block, an
  // enum count beyond the block, or a negative field size.
  const Case cases[] = {
      {"negative text length", test::TBytes().Int(-5).Str()},
      {"text longer than the block", test::TBytes().Int(1000).Raw("IFACE").Str()},
      {"enum count far beyond the block", test::TBytes().Text("I").Text("").Int(0x7FFFFFFF).Str()},
      {"negative field size",
       test::TBytes().Text("I").Text("").Int(0).Int(1).Text("T").Text("").Int(0).Int(0).Int(1)
           .Text("F").Text("").Int(-4).Int(0).Int(0).Text("").Int(0).Str()},
  };
  for (const Case& c : cases) EXPECT_THROW(ReadInterface(c.bytes), EBlockFormat) << c.what;
}

TEST(VornaIfaceTest, NonPositiveCountsMeanNoElements) {
  // Counts of -3, 0 and -1 all read as empty lists rather than errors.
  const std::string bytes = test::TBytes().Text("I").Text("").Int(-3).Int(0).Int(-1).Str();
  const auto iface = ReadInterface(bytes);
  EXPECT_EQ(iface->EnumTypes().Count(), 0);
  EXPECT_EQ(iface->Tables().Count(), 0);
  EXPECT_EQ(iface->Transactions().Count(), 0);
}

}  // namespace
}  // namespace qx
