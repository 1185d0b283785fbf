/*
 * Tests FormatCell on the output fields of a single table built from a binary interface
 * description, with small caches of boards, securities, firms and users and regional settings that
 * use a comma for decimals and a blank between thousands. Each test lists raw fixed-width cell
 * texts next to the strings expected on screen. On a failure, the field and raw value are printed,
 * so the failing case can be found.
 */
#include "model/cell_format.h"

#include <gtest/gtest.h>

#include "model/tests/block_builder.h"
#include "model/vorna_iface.h"

namespace qx {
namespace {

using test::FieldDef;

// One table whose output fields are the fields under test, found by name.
class CellFormatTest : public ::testing::Test {
 protected:
  // The second Side constant carries text after a NUL, and EnumeratedFieldsShowTheirConstants
  // expects that text, not "Sell", to be shown. Each field's size matches the length of the raw
  // values used with it below.
  CellFormatTest()
      : iface_(ReadInterface(test::Description(
            {.enums = {{.name = "Side", .size = 1, .constants = {"B=Buy", std::string("S=Sell") + '\0' + "Продажа"}}},
             .tables = {{.name = "TRADES",
                         .outputs = {{.name = "SECBOARD", .size = 4},
                                     {.name = "SECCODE", .size = 6, .attrs = kAttrSecCode},
                                     {.name = "BUYERUSERID", .size = 5},
                                     {.name = "FIRMID", .size = 5},
                                     {.name = "NOTE", .size = 6},
                                     {.name = "SIDE", .size = 1, .enum_name = "Side"},
                                     {.name = "QTY", .size = 10, .type = ftInteger},
                                     {.name = "VALUE", .size = 9, .type = ftFixed, .attrs = 0x30},
                                     {.name = "PRICE", .size = 9, .type = ftFloat},
                                     {.name = "TRADEDATE", .size = 8, .type = ftDate},
                                     {.name = "TRADETIME", .size = 6, .type = ftTime}}}}}))) {
    boards_.Add("TQBR", {"Main board"});
    // The code is stored with its trailing blanks, the same six characters as the raw SECCODE
    // values in the cases.
    sec_names_.Add("SBER  ", {"Sberbank"});
    firms_.Add("MC001", {"Broker"});
    users_.Add("U0001", {.Name = "Ivanov", .FirmCode = "MC001", .FirmName = "Broker"});
    // This user carries an empty firm name, which CodesByDisplayMode expects to appear as "Petrov,
    // ".
    users_.Add("U0002", {.Name = "Petrov", .FirmCode = "XX", .FirmName = ""});
    // caches_ points at the members above, so it is valid only while this fixture object lives;
    // gtest builds a fresh fixture for each test.
    caches_ = {.Boards = &boards_, .SecNames = &sec_names_, .Firms = &firms_, .Users = &users_};
  }

  // The table is the first and only one in the description; the name must be one of the output
  // fields declared above.
  const TVornaField& Field(const char* name) const {
    const TVornaFields& fields = iface_->Tables().Items(0).OutputFields();
    return fields.Items(fields.Find(name));
  }
  // The defaults, names mode and zero decimals, are what DatesAndTimes and the enumeration test
  // rely on.
  std::string Cell(const char* field, std::string_view raw, TIdViewMode mode = TIdViewMode::kNames, int decimals = 0) const {
    return FormatCell(raw, Field(field), decimals, mode, caches_, settings_);
  }

  std::unique_ptr<TVornaIface> iface_;
  TFirmProps boards_, sec_names_, firms_;
  TUserProps users_;
  TReferenceCaches caches_;
  TRegionalSettings settings_{.decimal_separator = ',', .thousands_separator = ' ', .short_date = "%d.%m.%Y",
                              .long_time = "%H:%M:%S"};
};

TEST_F(CellFormatTest, NumbersWithImpliedDecimalsAndThousands) {
  struct Case {
    const char* field;
    const char* raw;
    int decimals;
    const char* expected;
  };
  // Traced: VALUE "-00123456" is -123456 with two implied decimals, so -1234,56, grouped as "-1
  // 234,56"; PRICE "001234567" with 4 decimals is 123,4567, and with 0 decimals it is grouped
  // whole.
  const Case cases[] = {
      {"VALUE", "000000000", 0, ""},           // zero is shown empty
      {"VALUE", "000000101", 0, "1,01"},       // always two decimals, whatever the field's own
      {"VALUE", "-00123456", 0, "-1 234,56"},
      {"QTY", "0001234567", 0, "1 234 567"},
      {"QTY", "    -12345", 0, "-12 345"},
      {"QTY", "          ", 0, ""},          // all blanks: "0", then zero
      {"PRICE", "001234567", 4, "123,4567"},   // the row's decimals
      {"PRICE", "001234567", 0, "1 234 567"},
      {"PRICE", "000000005", 3, "0,005"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Cell(c.field, c.raw, TIdViewMode::kNames, c.decimals), c.expected) << c.field << " " << c.raw;
}

TEST_F(CellFormatTest, DatesAndTimes) {
  struct Case {
    const char* field;
    const char* raw;
    const char* expected;
  };
  // Dates are read as raw YYYYMMDD and shown with short_date "%d.%m.%Y"; times are read as raw
  // HHMMSS and shown with long_time "%H:%M:%S".
  const Case cases[] = {
      {"TRADEDATE", "20040201", "01.02.2004"},
      {"TRADEDATE", "20041301", "#error!"},  // month 13
      {"TRADEDATE", "20030229", "#error!"},  // not a leap year
      {"TRADEDATE", "18991230", "#error!"},  // day 0 of the day count
      {"TRADEDATE", "18991231", "31.12.1899"},
      {"TRADEDATE", "00000000", ""},
      {"TRADEDATE", "        ", ""},         // trimmed to nothing, which counts as empty
      {"TRADEDATE", "2004021 ", "#error!"},  // too short once trimmed
      {"TRADEDATE", "20X40201", "#error!"},  // the year is not an integer
      {"TRADETIME", "093000", "09:30:00"},
      {"TRADETIME", "235959", "23:59:59"},
      {"TRADETIME", "246000", "#error!"},
      {"TRADETIME", "000000", ""},
      {"TRADETIME", " 9300 ", "#error!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cell(c.field, c.raw), c.expected) << c.field << " '" << c.raw << "'";
}

TEST_F(CellFormatTest, CodesByDisplayMode) {
  struct Case {
    const char* field;
    const char* raw;
    TIdViewMode mode;
    const char* expected;
  };
  using enum TIdViewMode;
  // Identifiers mode shows the trimmed code, names mode the cached name, and the combined mode
  // "code (name)". For an unknown code the raw, untrimmed value fills the name's place.
  const Case cases[] = {
      {"SECBOARD", "TQBR", kIdentifiers, "TQBR"},
      {"SECBOARD", "tqbr", kNames, "Main board"},  // codes compare ignoring letter case
      {"SECBOARD", "TQBR", kIdentifiersAndNames, "TQBR (Main board)"},
      {"SECCODE", "SBER  ", kNames, "Sberbank"},
      {"SECCODE", "SBER  ", kIdentifiers, "SBER"},
      {"SECCODE", "GAZP  ", kNames, "GAZP  "},  // unknown: the raw value
      {"SECCODE", "GAZP  ", kIdentifiersAndNames, "GAZP (GAZP  )"},
      {"BUYERUSERID", "U0001", kNames, "Ivanov, Broker"},
      {"BUYERUSERID", "U0002", kNames, "Petrov, "},  // firm unknown: empty firm name
      {"FIRMID", "MC001", kIdentifiersAndNames, "MC001 (Broker)"},
      {"NOTE", " \x01hi \t", kNames, "hi"},  // rkNone: trimmed of blanks and control characters
      {"NOTE", "000   ", kIdentifiers, ""},  // a zero text is shown empty, even in a text field
  };
  for (const Case& c : cases) EXPECT_EQ(Cell(c.field, c.raw, c.mode), c.expected) << c.field << " " << c.raw;
}

TEST_F(CellFormatTest, EnumeratedFieldsShowTheirConstants) {
  EXPECT_EQ(Cell("SIDE", "B"), "Buy");
  // Lower-case "s" still matches the constant "S", and an unknown value "X" is shown in angle
  // brackets.
  EXPECT_EQ(Cell("SIDE", "s"), "Продажа");
  EXPECT_EQ(Cell("SIDE", "X"), "<X>");
}

TEST_F(CellFormatTest, MissingCachesShowCodes) {
  // A default-constructed TReferenceCaches offers no lookups, so even names mode shows the code.
  const TReferenceCaches none;
  EXPECT_EQ(FormatCell("TQBR", Field("SECBOARD"), 0, TIdViewMode::kNames, none, settings_), "TQBR");
}

}  // namespace
}  // namespace qx
