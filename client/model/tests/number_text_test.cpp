/*
 * Checks the text helpers for numbers: deciding whether a value is zero or empty, inserting
 * implied decimals, grouping thousands, and strict parsing of integers and decimals. Each table
 * pairs an input with its expected result.
 */
#include "model/number_text.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(NumberTextTest, IsZeroOrEmpty) {
  struct Case {
    const char* text;
    bool zero;
  };
  // Blanks alone and a sign alone do not count as zero, while an empty string and a lone separator
  // do.
  const Case cases[] = {
      {"", true},        {"0000", true},  {"  0.00", true}, {"0,00", true},  {"-0", true},
      {"+ 0", true},     {"   ", false},  {"-", false},     {" +", false},   {"01", false},
      {"0 A", false},    {"1", false},    {".", true},      {"#error!", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsZeroOrEmpty(c.text), c.zero) << '"' << c.text << '"';
}

TEST(NumberTextTest, FormatImplied) {
  struct Case {
    const char* digits;
    int decimals;
    const char* expected;
  };
  // Leading zeros and blanks are dropped, and missing digits are filled with zeros ("123" with 5
  // decimals gives "0.00123"). Trailing blanks stay when there are no decimals.
  const Case cases[] = {
      {"0000012345", 2, "123.45"}, {"0000000005", 2, "0.05"},  {"0000000000", 2, "0.00"},
      {"000101", 2, "1.01"},       {"-00012345", 2, "-123.45"}, {"-0000", 2, "-0.00"},
      {"  +00 0 7", 3, "0.007"},   {"0001200", 0, "1200"},     {"0000", 0, "0"},
      {"", 2, "0.00"},             {"  12  ", 0, "12  "},      {"123", 5, "0.00123"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatImplied(c.digits, c.decimals, '.'), c.expected) << c.digits;
  EXPECT_EQ(FormatImplied("0012345", 2, ','), "123,45");
}

TEST(NumberTextTest, GroupThousands) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"1234567", "1 234 567"}, {"-123456", "-123 456"},    {"123", "123"},
      {"1234.5678", "1 234.5678"}, {"12345,67", "12 345,67"}, {"-1234", "-1 234"},
      {"", ""},                 {"1000000.00", "1 000 000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupThousands(c.text, ' '), c.expected) << c.text;
  // A zero separator turns grouping off.
  EXPECT_EQ(GroupThousands("1234567", '\0'), "1234567");
}

TEST(NumberTextTest, ParseIntegerIsStrict) {
  EXPECT_EQ(ParseInteger("  -42"), -42);
  EXPECT_EQ(ParseInteger("+7"), 7);
  EXPECT_EQ(ParseInteger("2147483647"), 2147483647);
  EXPECT_EQ(ParseInteger("-2147483648"), INT32_MIN);
  // Trailing blanks, letters, and values past the 32-bit range all fail rather than being cut.
  for (const char* bad : {"", "  ", "-", "4 ", "1a", "2147483648", "99999999999999999999"})
    EXPECT_FALSE(ParseInteger(bad).has_value()) << '"' << bad << '"';
}

TEST(NumberTextTest, ParseDecimalUsesTheRegionalSeparator) {
  EXPECT_DOUBLE_EQ(ParseDecimal("123,45", ',').value(), 123.45);
  EXPECT_DOUBLE_EQ(ParseDecimal(" -0.5 ", '.').value(), -0.5);
  // Only the given separator is accepted, and exponents are rejected.
  EXPECT_FALSE(ParseDecimal("123.45", ',').has_value());
  EXPECT_FALSE(ParseDecimal("", '.').has_value());
  EXPECT_FALSE(ParseDecimal("1e5", '.').has_value());
}

}  // namespace
}  // namespace qx
