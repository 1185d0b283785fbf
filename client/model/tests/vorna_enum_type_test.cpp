#include "model/vorna_enum_type.h"

#include <gtest/gtest.h>

#include "model/tests/block_builder.h"
#include "model/vorna_iface.h"

namespace qx {
namespace {

// Size 2; the first constant has a second text after a NUL, the second has none.
const TVornaEnumType& Types(std::unique_ptr<TVornaIface>& holder) {
  holder = ReadInterface(test::Description(
      {.enums = {{.name = "Kind",
                  .size = 2,
                  .kind = ekGroup,
                  .constants = {std::string("L =Limit\0Lim", 12), "M =Market", "broken"}}}}));
  return holder->EnumTypes().Items(0);
}

TEST(VornaEnumTypeTest, ConstantParts) {
  std::unique_ptr<TVornaIface> holder;
  const TVornaEnumType& type = Types(holder);
  EXPECT_EQ(type.Size(), 2);
  EXPECT_EQ(type.Kind(), ekGroup);
  EXPECT_EQ(type.ConstantCount(), 3);
  EXPECT_EQ(type.ConstantValue(0), "L ");
  EXPECT_EQ(type.ConstantText(0), "L =Limit");
  EXPECT_EQ(type.ConstantCaption(0, "x"), "Limit");
  EXPECT_EQ(type.ConstantNote(0), "Lim");
  EXPECT_EQ(type.ConstantCaption(1, "x"), "Market");
  EXPECT_EQ(type.ConstantNote(1), "");
  // Out of range never fails.
  for (const int index : {-1, 3}) {
    EXPECT_EQ(type.ConstantValue(index), "");
    EXPECT_EQ(type.ConstantText(index), "");
    EXPECT_EQ(type.ConstantCaption(index, "fb"), "<fb>");
  }
}

TEST(VornaEnumTypeTest, ValueLookupIgnoresCaseButNotBlanks) {
  std::unique_ptr<TVornaIface> holder;
  const TVornaEnumType& type = Types(holder);
  struct Case {
    const char* value;
    int index;
    const char* text;
  };
  const Case cases[] = {
      {"L ", 0, "Lim"},     // the second text is preferred
      {"l ", 0, "Lim"},     // letter case does not count
      {"M ", 1, "Market"},  // no second text: the caption
      {"L", -1, "<L>"},     // blanks count
      {"Q ", -1, "<Q >"},   // unknown, shown with its blank
      {"broken", -1, "<broken>"},  // a constant without "=" has no value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type.IndexOfValue(c.value), c.index) << c.value;
    EXPECT_EQ(type.ValueText(c.value), c.text) << c.value;
  }
}

TEST(VornaEnumTypeTest, Summary) {
  std::unique_ptr<TVornaIface> holder;
  const TVornaEnumType& type = Types(holder);
  EXPECT_EQ(type.ConstantsSummary(), "'L '=Limit; 'M '=Market; 'br'=ken");
  const auto empty = ReadInterface(test::Description({.enums = {{.name = "E"}}}));
  EXPECT_EQ(empty->EnumTypes().Items(0).ConstantsSummary(), "");
}

}  // namespace
}  // namespace qx
