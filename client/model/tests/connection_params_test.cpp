// Connection parameters: profile names, session titles, the text handed to the library and
// the clock-synchronisation choice.
#include "model/connection_params.h"

#include <gtest/gtest.h>

#include "model/tests/block_builder.h"
#include "model/vorna_iface.h"

namespace qx {
namespace {

TEST(ConnectionParamsTest, ProfileNames) {
  struct Case {
    TParamLines lines;
    std::string expected;
  };
  // Traced: HOST and SERVICE join with a colon, and a non-empty USERID follows after a blank. PORT
  // with BAUDRATE wins over HOST. Of duplicate keys, the first is used. With none of these keys
  // the result is just ":".
  const Case cases[] = {
      {{"HOST=h", "SERVICE=s", "USERID=u"}, "h:s u"},
      {{"host=h", "Pipe=p"}, "h:p"},                         // keys ignore letter case; PIPE without SERVICE
      {{"HOST=h", "SERVICE=", "PIPE=p"}, "h:"},              // an empty SERVICE still wins over PIPE
      {{"SERVER=ap", "SERVICE=s", "USERID=u"}, "ap:s u"},
      {{"SERVER=ap", "HOST=h", "SERVICE=s"}, "h:s"},         // HOST beside SERVER wins here
      {{"PORT=COM1", "BAUDRATE=115200", "HOST=h"}, "COM1:115200"},
      {{"HOST=a", "HOST=b", "USERID="}, "a:"},
      {{"TIMEOUT=1"}, ":"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProfileName(c.lines), c.expected) << c.expected;
}

TEST(ConnectionParamsTest, SessionTitles) {
  const auto iface = ReadInterface(test::Description({.name = "EQ", .caption = "Equities"}));
  const auto bare = ReadInterface(test::Description({.name = "EQ", .caption = ""}));
  struct Case {
    const TVornaIface* iface;
    TParamLines lines;
    std::string expected;
  };
  // The title rules differ from the profile name: SERVER wins even over PORT, and HOST with PIPE
  // and a user id shows only the user id. An empty caption drops " - caption". A null interface
  // reads "Not logged on". No lines at all give "New Iface".
  const Case cases[] = {
      {iface.get(), {"SERVER=ap", "PORT=COM1", "HOST=h", "SERVICE=s"}, "ap:s [EQ - Equities]"},  // SERVER wins
      {iface.get(), {"PORT=COM2", "BAUDRATE=9600"}, "COM2:9600 [EQ - Equities]"},
      {iface.get(), {"HOST=h", "PIPE=p", "USERID=trader"}, "trader [EQ - Equities]"},
      {bare.get(), {"HOST=h", "SERVICE=s"}, "h:s [EQ]"},
      {nullptr, {"HOST=h", "SERVICE=s"}, "h:s [Not logged on]"},
      {iface.get(), {}, "New Iface"},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionTitle(c.iface, c.lines), c.expected);
}

TEST(ConnectionParamsTest, ConnectTextCarriesOneStructureFormatLine) {
  // Each line is followed by CRLF, and "StructureFormat=2" ends the text, even for an empty list.
  EXPECT_EQ(ConnectParameterText({"HOST=h", "structureformat=1", "SERVICE=s", "StructureFormat=3"}),
            "HOST=h\r\nSERVICE=s\r\nStructureFormat=3\r\nStructureFormat=2\r\n");
  EXPECT_EQ(ConnectParameterText({}), "StructureFormat=2\r\n");
  // Both CRLF and bare LF end a line, and the final line break adds no empty entry.
  EXPECT_EQ(SplitParamLines("A=1\r\nB=2\nC=3\r\n"), (TParamLines{"A=1", "B=2", "C=3"}));
}

TEST(ConnectionParamsTest, SyncTimeIsOnUnlessSwitchedOff) {
  // Only the values "0", "n" and "f", in either case, switch the clock synchronisation off; "no",
  // an empty value and a missing SYNCTIME leave it on.
  const std::pair<const char*, bool> cases[] = {{"SYNCTIME=0", false}, {"SYNCTIME=n", false}, {"synctime=F", false},
                                                {"SYNCTIME=no", true}, {"SYNCTIME=", true},   {"OTHER=0", true}};
  for (const auto& [line, expected] : cases) EXPECT_EQ(SyncTimeOf({line}), expected) << line;
}

}  // namespace
}  // namespace qx
