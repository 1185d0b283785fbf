// The input dialog's logic: fixed-width values, remembered parameters split over the panels
// (with a repeatable group), values proposed from a linked row, the security list.
#include "model/input_dialog_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/input_values.h"
#include "model/security_choice.h"
#include "model/tests/block_builder.h"
#include "model/vorna_iface.h"

namespace qx {
namespace {

using test::FieldDef;

// Numbers lose the separator, are scaled to the given decimals by padding or cutting, and keep
// only their rightmost digits, while text is padded or cut on the right. For "12.34" as float with
// size 2 and 1 decimal, cutting to one decimal gives "123", and the two rightmost digits are "23".
TEST(FixedWidthValueTest, EveryTypeAtItsWidth) {
  struct Case {
    std::string value;
    TQXFieldType type;
    int size;
    int decimals;
    std::string expected;
  };
  const Case cases[] = {
      {"12.5", ftFixed, 10, 2, "0000001250"},  // a second decimal added, separator removed
      {"7", ftFixed, 10, 2, "0000000700"},
      {"12.34", ftFloat, 2, 1, "23"},          // last decimal cut, leading digit lost
      {"12,345", ftFloat, 8, 2, "00001234"},   // cut, not rounded; either separator
      {"-12.5", ftFixed, 8, 2, "-0001250"},    // zeros go after the sign
      {"-123456", ftInteger, 4, 0, "-456"},
      {"1234567", ftInteger, 4, 0, "4567"},
      {"12.5", ftFloat, 6, -1, "000125"},      // no security chosen: digits as typed
      {"12.", ftInteger, 3, 0, "012"},
      {"", ftInteger, 5, 0, "     "},
      {"   ", ftFloat, 4, 2, "    "},
      {"abc", ftChar, 5, 0, "abc  "},
      {"abcdef", ftChar, 3, 0, "abc"},
      {"20040201", ftDate, 8, 0, "20040201"},
      {"", ftTime, 6, 0, "      "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FixedWidthValue(c.value, c.type, c.size, c.decimals), c.expected)
        << "'" << c.value << "' type " << int{c.type} << " size " << c.size << " decimals " << c.decimals;
}

// An interface with a single transaction, ORDER, whose input fields are the given definitions; the
// tests reach them as Transactions().Items(0).InputFields().
std::unique_ptr<TVornaIface> Transaction(std::vector<FieldDef> inputs) {
  return ReadInterface(test::Description({.transactions = {{.name = "ORDER", .inputs = std::move(inputs)}}}));
}

// Integers carry no decimals and fixed fields always carry two, whatever their own setting. Float
// fields carry the decimals passed in, including -1 when no security is chosen.
TEST(FixedWidthValueTest, DecimalsByFieldType) {
  const auto iface = Transaction({{.name = "Q", .size = 5, .type = ftInteger},
                                  {.name = "F", .size = 5, .type = ftFixed, .attrs = 0x20},  // 3 of its own
                                  {.name = "P", .size = 5, .type = ftFloat}});
  const TVornaFields& fields = iface->Transactions().Items(0).InputFields();
  EXPECT_EQ(ValueDecimals(fields.Items(0), 4), 0);
  EXPECT_EQ(ValueDecimals(fields.Items(1), 4), 2);  // fixed values always travel with two
  EXPECT_EQ(ValueDecimals(fields.Items(2), 4), 4);
  EXPECT_EQ(ValueDecimals(fields.Items(2), -1), -1);
}

// BOARD, a repeatable group of security code and quantity, and a trailing note.
std::unique_ptr<TVornaIface> GroupTransaction() {
  // The fixed fields take 4 + 3 = 7 bytes and each group instance takes 6 + 5 = 11, so a
  // remembered string of 7 + 11n bytes holds n instances; for example, 40 bytes give 3.
  return Transaction({{.name = "BOARD", .size = 4, .default_value = "TQBR"},
                      {.name = "SECCODE", .size = 6, .attrs = 0x08},
                      {.name = "QTY", .size = 5, .type = ftInteger, .attrs = 0x08, .default_value = "1"},
                      {.name = "NOTE", .size = 3}});
}

// Repetition 0 marks a field outside the group, and 1, 2, ... number the group instances; equality
// and printing let EXPECT_EQ compare and report whole panel lists.
struct PanelView {
  std::string name;
  int repetition;
  std::string proposed;
  friend bool operator==(const PanelView&, const PanelView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const PanelView& p) {
    return out << p.name << "[" << p.repetition << "]='" << p.proposed << "'";
  }
};

std::vector<PanelView> View(const TInputDialogModel& model) {
  std::vector<PanelView> view;
  for (const TFieldPanel& panel : model.Panels()) view.push_back({panel.Field->Name(), panel.Repetition, panel.Proposed});
  return view;
}

std::vector<std::string> Proposals(const TInputDialogModel& model) {
  std::vector<std::string> values;
  for (const TFieldPanel& panel : model.Panels()) values.push_back(panel.Proposed);
  return values;
}

// Fixed leading fields are cut from the front of the remembered string, trailing ones from its
// back, and whole instances from what lies between. With "SPBX", the board keeps only the "S" left
// over once the note has taken its 3 bytes.
TEST(InputDialogModelTest, RememberedParametersFillFixedGroupAndTrailingFields) {
  const auto iface = GroupTransaction();
  const TVornaFields& fields = iface->Transactions().Items(0).InputFields();
  const TRegionalSettings settings;
  struct Case {
    std::string remembered;
    int repeat_count;
    std::vector<PanelView> panels;
  };
  const Case cases[] = {
      // Nothing remembered: one instance with the defaults.
      {"", 1, {{"BOARD", 0, "TQBR"}, {"SECCODE", 1, ""}, {"QTY", 1, "1"}, {"NOTE", 0, ""}}},
      // Shorter than the fixed fields (7): no instance; the note still comes from the end.
      {"SPBX", 0, {{"BOARD", 0, "S"}, {"NOTE", 0, "PBX"}}},
      {"SPBXSBER  00010abc", 1, {{"BOARD", 0, "SPBX"}, {"SECCODE", 1, "SBER"}, {"QTY", 1, "10"}, {"NOTE", 0, "abc"}}},
      {"SPBXSBER  00010GAZP  00200LKOH  00003abc",
       3,
       {{"BOARD", 0, "SPBX"}, {"SECCODE", 1, "SBER"}, {"QTY", 1, "10"}, {"SECCODE", 2, "GAZP"}, {"QTY", 2, "200"},
        {"SECCODE", 3, "LKOH"}, {"QTY", 3, "3"}, {"NOTE", 0, "abc"}}},
      // A quantity left blank is proposed blank again, not as zero.
      {"SPBXSBER       abc", 1, {{"BOARD", 0, "SPBX"}, {"SECCODE", 1, "SBER"}, {"QTY", 1, ""}, {"NOTE", 0, "abc"}}},
  };
  for (const Case& c : cases) {
    // With no linked row, proposals come from the remembered string, or from the field defaults
    // when it is empty.
    const TInputDialogModel model(fields, c.remembered, std::nullopt, settings);
    EXPECT_TRUE(model.HasGroup());
    EXPECT_EQ(model.RepeatCount(), c.repeat_count) << c.remembered;
    EXPECT_EQ(View(model), c.panels) << c.remembered;
  }
  // Confirming the proposals unchanged sends what was remembered.
  const std::string three = "SPBXSBER  00010GAZP  00200LKOH  00003abc";
  const TInputDialogModel model(fields, three, std::nullopt, settings);
  // Edit-form proposals such as "10" for QTY are widened back to "00010", so the round trip is
  // byte-exact.
  EXPECT_EQ(model.ParamString(Proposals(model)), three);
}

TEST(InputDialogModelTest, PlusAndMinusAddAndRemoveTheLastInstanceBeforeTheTrailingFields) {
  const auto iface = GroupTransaction();
  TInputDialogModel model(iface->Transactions().Items(0).InputFields(), "SPBXSBER  00010abc", std::nullopt,
                          TRegionalSettings{});
  // The return value is the index of the new instance's first panel. After BOARD, SECCODE 1 and
  // QTY 1 that index is 3, ahead of NOTE, and the new panels hold the defaults "" and "1".
  EXPECT_EQ(model.AddGroupInstance(), 3u);
  EXPECT_EQ(View(model), (std::vector<PanelView>{{"BOARD", 0, "SPBX"}, {"SECCODE", 1, "SBER"}, {"QTY", 1, "10"},
                                                 {"SECCODE", 2, ""}, {"QTY", 2, "1"}, {"NOTE", 0, "abc"}}));
  // ParamString takes one entered text per panel, in panel order, and widens each to its field:
  // "5" becomes "00005" and "x" becomes "x  ".
  EXPECT_EQ(model.ParamString({"SPBX", "SBER", "10", "GAZP", "5", "x"}), "SPBXSBER  00010GAZP  00005x  ");
  EXPECT_TRUE(model.RemoveGroupInstance());
  EXPECT_TRUE(model.RemoveGroupInstance());
  EXPECT_EQ(model.RepeatCount(), 0);
  EXPECT_EQ(View(model), (std::vector<PanelView>{{"BOARD", 0, "SPBX"}, {"NOTE", 0, "abc"}}));
  // Removing fails once no instance is left, and the other panels stay.
  EXPECT_FALSE(model.RemoveGroupInstance());
}

TEST(InputDialogModelTest, WithoutGroupEveryFieldTakesItsShareFromTheFront) {
  const auto iface = Transaction({{.name = "A", .size = 3}, {.name = "P", .size = 6, .type = ftFixed}});
  const TInputDialogModel model(iface->Transactions().Items(0).InputFields(), "xy 001250", std::nullopt,
                                TRegionalSettings{});
  EXPECT_FALSE(model.HasGroup());
  // Without a group the string is cut field by field from the front: "xy " is shown trimmed, and
  // "001250" is shown with two implied decimals.
  EXPECT_EQ(View(model), (std::vector<PanelView>{{"A", 0, "xy"}, {"P", 0, "12.50"}}));
}

TEST(InputDialogModelTest, LinkedRowWinsButTheRememberedShareIsStillUsedUp) {
  const auto source = ReadInterface(test::Description(
      {.tables = {{.name = "BCMESSAGES",
                   .outputs = {{.name = "FROMUSER", .size = 8}, {.name = "PRICE", .size = 8, .type = ftFloat}}}}}));
  // The source rows have no securities cache, so the linked PRICE "00012345" is proposed as
  // "12345", with no separator.
  TRowList rows(source->Tables().Items(0), nullptr);
  const std::string block = test::TableBlock().Row("TRADER1 00012345").Bytes();
  TBlockReader reader(block, "rows");
  rows.ApplyBlock(reader);

  const auto iface = Transaction({{.name = "USERIDTO", .size = 8},
                                  {.name = "price", .size = 8, .type = ftFloat},
                                  {.name = "TEXT", .size = 4}});
  const TInputDialogModel model(iface->Transactions().Items(0).InputFields(), "OLDUSER 00000077ABCD",
                                TLinkContext{&rows, 0}, TRegionalSettings{});
  // The linked row supplies USERIDTO and price, yet their 16 bytes of the remembered string are
  // still used up, so TEXT gets "ABCD" from offset 16.
  EXPECT_EQ(View(model), (std::vector<PanelView>{{"USERIDTO", 0, "TRADER1 "}, {"price", 0, "12345"}, {"TEXT", 0, "ABCD"}}));
}

TEST(InputValuesTest, InitialEditTextsAndEnumeratedValues) {
  const auto iface = ReadInterface(test::Description(
      {.enums = {{.name = "SIDE", .size = 1, .kind = ekCheck, .constants = {"B=Buy", "S=Sell"}}},
       .transactions = {{.name = "ORDER",
                         .inputs = {{.name = "PRICE", .size = 8, .type = ftFloat},
                                    {.name = "AMOUNT", .size = 8, .type = ftFixed},
                                    {.name = "SIDE", .size = 1, .enum_name = "SIDE"}}}}}));
  const TVornaFields& fields = iface->Transactions().Items(0).InputFields();
  const TRegionalSettings settings;
  // Float text gets the separator for the given decimals, stays as it is for -1, and is trimmed
  // when it already has a separator; fixed fields always use two decimals.
  EXPECT_EQ(InitialEditText(fields.Items(0), "12345", 2, settings), "123.45");
  EXPECT_EQ(InitialEditText(fields.Items(0), "12345", -1, settings), "12345");
  EXPECT_EQ(InitialEditText(fields.Items(0), " 1.5 ", 2, settings), "1.5");
  EXPECT_EQ(InitialEditText(fields.Items(1), "500", -1, settings), "5.00");
  // Unchecked maps to the first enum constant and checked to the second; InitiallyChecked matches
  // the second ignoring letter case, as "s" shows.
  EXPECT_EQ(CheckValue(fields.Items(2), false), "B");
  EXPECT_EQ(CheckValue(fields.Items(2), true), "S");
  EXPECT_TRUE(InitiallyChecked(fields.Items(2), "s"));
  EXPECT_FALSE(InitiallyChecked(fields.Items(2), "B"));
  EXPECT_EQ(InitialChoice(fields.Items(2), "X"), 0);
  EXPECT_EQ(ChoiceValue(fields.Items(2), -1), "");
  EXPECT_EQ(PanelLabel(fields.Items(0), 2), "PRICE [2]:");
  EXPECT_EQ(RadioGroupCaption(fields.Items(2), 0), " SIDE ");
  EXPECT_EQ(EditorHint(fields.Items(1)), "Fixed: 8.2\r\n");
  // Dates need eight digits and a real month, and times reject hour 24.
  EXPECT_FALSE(ParseDateValue("2004021").has_value());
  EXPECT_FALSE(ParseDateValue("20041301").has_value());
  EXPECT_EQ(DateValueText(*ParseDateValue("20040201")), "20040201");
  EXPECT_FALSE(ParseTimeValue("246000").has_value());
  EXPECT_EQ(TimeValueText(*ParseTimeValue("093000")), "093000");
}

// Keys are a 4-byte board followed by a 12-byte code. Items read "name - board" and are sorted by
// that text, yet the lower-case name on SPBX sorts before the capitalized one on TQBR, so byte
// order is not the rule.
TEST(SecurityChoiceTest, ItemsSortedByTextAndFoundByBoardAndCode) {
  TSecProps securities;
  securities.Add("TQBRSBER        ", {"TQBRSBER        ", "Sberbank", 2});
  securities.Add("SPBXAAPL        ", {"SPBXAAPL        ", "apple", 4});
  securities.Add("TQBRAAPL        ", {"TQBRAAPL        ", "Apple", 3});
  const std::vector<TSecurityItem> items = SecurityItems(securities);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Text, "apple - SPBX");
  EXPECT_EQ(items[1].Text, "Apple - TQBR");
  EXPECT_EQ(items[2].Text, "Sberbank - TQBR");
  // A code with surrounding blanks still finds its item; with no board, the code text is matched
  // against the whole key.
  EXPECT_EQ(FindSecurityItem(items, "TQBR", " AAPL "), 1);
  EXPECT_EQ(FindSecurityItem(items, "TQ", "AAPL"), -1);  // "TQ  AAPL" is no key
  EXPECT_EQ(FindSecurityItem(items, std::nullopt, "TQBRSBER"), 2);
  EXPECT_EQ(SecCodeOfKey(items[2].Security->Key), "SBER        ");
  EXPECT_EQ(BoardOfKey(items[2].Security->Key), "TQBR");
}

}  // namespace
}  // namespace qx
