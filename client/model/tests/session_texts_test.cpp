// Texts the windows show about a session: error reports, server information, certificates,
// the object tree's status line, the download name split, and the base routines under them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/tests/test_entry_points.h"
#include "model/base_routines.h"
#include "model/certificate_status.h"
#include "model/error_report.h"
#include "model/server_info.h"
#include "model/session_commands.h"
#include "model/tests/block_builder.h"
#include "model/tree_texts.h"
#include "model/vorna_iface.h"
#include "platform/win1251.h"

namespace qx {
namespace {

// Checks the text builders behind the session windows with fixed inputs, without a connected
// session. It covers error reports, server messages, server information built from a hand-made
// block, the data set and file split, certificate status, tree and statistics status texts, and
// number and time helpers. Expected Russian texts are written as UTF-8 literals and passed through
// W, which converts them with Utf8ToCp1251, so comparisons are made in that single-byte encoding.
// Only the error report test needs a binding: TextsApi, whose error texts come from ErrorText.
std::string W(std::string_view utf8) { return grx::text::Utf8ToCp1251(utf8); }

// A binding whose only working entry point is GRXErrorMsg.
const char* ErrorText(int32_t code) { return code == -5 ? "not connected" : code == 0 ? "ok" : "other"; }
// Built once on first use and shared by every test that calls it.
GRXApi& TextsApi() {
  // ErrorText answers -5 with "not connected", 0 with "ok" and every other code with "other".
  static GRXApi api(test::UnreachableEntryPoints(&ErrorText), nullptr);
  return api;
}

TEST(ErrorReportTest, TextAndIconByCode) {
  struct Case {
    std::string caption;
    int32_t code;
    TErrorReport expected;
  };
  // An empty caption becomes "Error". The operation name is shown only in the -5 case. Code 0 gets
  // the information icon and the other codes get the error icon.
  const Case cases[] = {
      {"", -5, {"Error", W("Код -5: not connected [GRXCloseTable]\r\rserver"), TReportIcon::kError}},
      {"S", -18, {"S", W("Код -18: other\r\rserver"), TReportIcon::kError}},
      {"S", -8, {"S", W("Код -8: other\r\rserver"), TReportIcon::kError}},
      {"S", 0, {"S", W("Код 0: ok\r\rserver"), TReportIcon::kInformation}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportError(TextsApi(), c.caption, c.code, "server", "GRXCloseTable"), c.expected);
}

TEST(ErrorReportTest, ServerMessageOnlyForServerCodesWithABlock) {
  // A 4-byte length of 5 followed by the text "hello".
  std::string block = std::string("\x05\0\0\0", 4) + "hello";
  const std::string empty(4, '\0');
  // Only codes -8, -18, -19 and -34 read the block. A zero length or a null block gives an empty
  // text.
  EXPECT_EQ(ServerMessage(-8, block.data()), "hello");
  EXPECT_EQ(ServerMessage(-18, block.data()), "hello");
  EXPECT_EQ(ServerMessage(-19, block.data()), "hello");
  EXPECT_EQ(ServerMessage(-34, block.data()), "hello");
  EXPECT_EQ(ServerMessage(-5, block.data()), "");
  EXPECT_EQ(ServerMessage(0, block.data()), "");
  EXPECT_EQ(ServerMessage(-8, empty.data()), "");
  EXPECT_EQ(ServerMessage(-8, nullptr), "");
}

// A server-information block: the fixed 67 bytes, then what the test appends.
std::vector<uint8_t> InfoBlock(std::string_view name, uint32_t ip, std::string_view tail = {}) {
  // Layout as filled in: 0 a number shown after "Connected to Vorna", 4 the session id and start
  // time, 8 the name (up to 33 bytes), 41 six version bytes, 47 start time, 51 end time, 55 a
  // third time, 59 next event, 63 event date.
  std::vector<uint8_t> block(67, 0);
  const auto put = [&block](std::size_t at, uint32_t value) { std::memcpy(block.data() + at, &value, 4); };
  put(0, 5);
  put(4, 1075627800);  // 2004-02-01 09:30:00 UTC
  std::memcpy(block.data() + 8, name.data(), std::min<std::size_t>(name.size(), 33));
  // The address follows the name's terminating zero and must end by offset 41. For example, 8 + 28
  // + 1 + 4 = 41, so 28 is the longest name with an address.
  if (name.size() <= 28) put(8 + name.size() + 1, ip);
  // Shown as "6.64.1 (beta=0, debug=1, test=0)".
  const uint8_t version[6] = {6, 64, 1, 0, 1, 0};
  std::memcpy(block.data() + 41, version, 6);
  put(47, 93000);
  put(51, 184500);
  put(55, 0);
  put(59, 12);
  put(63, 1022004);
  block.insert(block.end(), tail.begin(), tail.end());
  return block;
}

TEST(ServerInfoTest, Texts) {
  const TRegionalSettings settings;
  // With an offset of 3600, the start time stored at offset 4 shows as 10:30:00, one hour after
  // the UTC time in its comment.
  const std::string head =
      "Connected to Vorna: 5\r\nSession_Id: 1075627800 (started 01.02.2004 10:30:00)\r\nVORNA_Sever_Name: QX1\r\n";
  const std::string middle = "QXServer version: 6.64.1 (beta=0, debug=1, test=0)\r\n" +
                             W("Время работы: 9:30:00 - 18:45:00 (0:00:00)\r\nNext_Event: 12\r\nEvent_Date: 01.02.2004");
  EXPECT_EQ(ServerInfoText(InfoBlock("QX1", 0x0700000A), settings, 3600),
            head + "VORNA_Server_IP: 10.0.0.7\r\n" + middle);
  EXPECT_EQ(ServerInfoText(InfoBlock("QX1", 0), settings, 3600), head + "VORNA_Server_IP: N/A\r\n" + middle);

  // A name of 29 characters leaves no room for an address, whatever follows it.
  const std::string long_name(29, 'n');
  std::vector<uint8_t> named = InfoBlock(long_name, 0);
  // Byte 38 is where an address would start after a 29-character name; it is still ignored.
  named[8 + 30] = 10;
  const std::string text = *ServerInfoText(named, settings, 0);
  EXPECT_NE(text.find("VORNA_Sever_Name: " + long_name + "\r\nVORNA_Server_IP: N/A\r\n"), std::string::npos);

  const std::string modes = W("\r\nСписок режимов: ");
  // The tail holds the mode list ending in a zero, then a user id padded with zeros to 13 bytes.
  EXPECT_EQ(*ServerInfoText(InfoBlock("QX1", 0, std::string("T0,T1\0", 6) + std::string("trader1\0\0\0\0\0\0", 13)),
                            settings, 3600),
            head + "VORNA_Server_IP: N/A\r\n" + middle + modes + "T0,T1\r\nUserId: trader1");
  // Twelve non-zero bytes after the modes give no UserId line.
  EXPECT_EQ(*ServerInfoText(InfoBlock("QX1", 0, std::string("T0\0", 3) + std::string(12, 'u')), settings, 3600),
            head + "VORNA_Server_IP: N/A\r\n" + middle + modes + "T0");
  // One byte short of the fixed 67 gives no text.
  EXPECT_FALSE(ServerInfoText(std::vector<uint8_t>(66, 0), settings, 0).has_value());
}

TEST(ServerInfoTest, TimeAndDateFields) {
  // Hours are not zero-padded. The date integer reads as D MM YYYY, so 1022004 gives 01.02.2004.
  EXPECT_EQ(ServInfoTime(93000), "9:30:00");
  EXPECT_EQ(ServInfoTime(235959), "23:59:59");
  EXPECT_EQ(ServInfoDate(1022004), "01.02.2004");
  EXPECT_EQ(ServInfoDate(31122099), "31.12.2099");
}

TEST(SessionCommandsTest, DataSetAndFileSplitAtTheLastDelimiter) {
  // The split happens at the last '.', '\\', ',' or ':'. In "a/b@c,d", '/' and '@' do not split.
  EXPECT_EQ(SplitDataSetFile("DATA.FILE.TXT"), (TDataSetFile{"DATA.FILE", "TXT"}));
  EXPECT_EQ(SplitDataSetFile("DataSet\\FileName"), (TDataSetFile{"DataSet", "FileName"}));
  EXPECT_EQ(SplitDataSetFile("a/b@c,d"), (TDataSetFile{"a/b@c", "d"}));
  EXPECT_EQ(SplitDataSetFile("trailing:"), (TDataSetFile{"trailing", ""}));
  EXPECT_FALSE(SplitDataSetFile("NODELIMITER").has_value());
}

TEST(CertificateStatusTest, StatusTextsAndIcons) {
  struct Case {
    int32_t type, expired, revoked, flags;
    std::string text;
    TReportIcon icon;
  };
  // Type 7 has no name and shows an empty one. With type 0 the flags decide: 0x01 gives a warning
  // and 0x04 gives an error. Revoked is listed before expired.
  const Case cases[] = {
      {1, 0, 0, 0, "Тип сертификата: Валидата\r\nСертификат и личный ключ действительны", TReportIcon::kInformation},
      {2, 1, 1, 0, "Тип сертификата: OpenSSL\r\nСертификат отозван, Сертификат или личный ключ просрочен",
       TReportIcon::kError},
      {7, 1, 0, 0, "Тип сертификата: \r\nСертификат или личный ключ просрочен", TReportIcon::kError},
      {0, 0, 0, 0x01, "Шифрование и ЭЦП не используется, сертификат неизвестен", TReportIcon::kWarning},
      {0, 0, 0, 0x04, "ОШИБКА: Шифрование или ЭЦП включены, но сертификат получить не удается!", TReportIcon::kError},
  };
  for (const Case& c : cases) {
    TGRXCertRecord record;
    record.CertType = c.type;
    record.Expired = c.expired;
    record.Revoked = c.revoked;
    const TCertificateStatus status = CertificateStatus(record, c.flags);
    EXPECT_EQ(status.Text, W(c.text));
    EXPECT_EQ(status.Icon, c.icon);
    EXPECT_EQ(status.HasCertificate, c.type != 0);
  }
  TGRXConnectionStats stats;
  // A blank server name is shown as QXServer.
  std::memcpy(stats.ServerName, "   ", 3);
  EXPECT_EQ(CertificatesCaption(stats, "EQ"), W("Сертификаты: QXServer - EQ"));
  std::memcpy(stats.ServerName, "QX1", 3);
  EXPECT_EQ(CertificatesCaption(stats, ""), W("Сертификаты: QX1 - "));
}

TEST(TreeTextsTest, StatusLineDescriptions) {
  const auto iface = ReadInterface(test::Description(
      {.enums = {{.name = "E", .size = 1, .constants = {"1=One", "2=Two"}}},
       .tables = {{.name = "FOSECTYPES", .flags = 0x01}, {.name = "form_x", .flags = 0x03, .caption = "Forms"}},
       .transactions = {{.name = "ORDER",
                         .inputs = {{.name = "PRICE", .size = 10, .type = ftFixed, .attrs = 0x2F, .enum_name = "E",
                                     .default_value = "1"},
                                    {.name = "Q", .size = 5, .type = ftInteger}}}}}));
  const TVornaFields& inputs = iface->Transactions().Items(0).InputFields();
  // Attributes 0x2F produce the four words after Fixed(10.3). The enum name and the default value
  // follow them.
  EXPECT_EQ(FieldStatusText(inputs.Items(0)),
            W("PRICE: Fixed(10.3), Ключ, КодИнстр., НеПусто, Повтор, Enum='E', Default='1'"));
  EXPECT_EQ(FieldStatusText(inputs.Items(1)), "Q: Integer(5)");
  // Table flags 0x03 say yes to both refresh and clear, while 0x01 says yes only to refresh.
  EXPECT_EQ(TableStatusText(iface->Tables().Items(1)), W("form_x, Обновлять = Да, Очищать = Да"));
  EXPECT_EQ(TableStatusText(iface->Tables().Items(0)), W("FOSECTYPES, Обновлять = Да, Очищать = Нет"));
  EXPECT_EQ(EnumTypeStatusText(iface->EnumTypes().Items(0)), "E(1): '1'=One; '2'=Two");
  EXPECT_EQ(ListStatusText(3), W("Объектов: 3"));
  // Two refresh packages (kind 3): tables carry the package in their node text.
  EXPECT_EQ(TableNodeText(iface->Tables().Items(0)), W("Пакет №1: FOSECTYPES"));
  EXPECT_EQ(TableNodeText(iface->Tables().Items(1)), W("Пакет №2: Forms"));
  EXPECT_EQ(MainWindowCaption(std::nullopt), "QX Client 2");
  EXPECT_EQ(MainWindowCaption("t [EQ]"), "QX Client 2 - t [EQ]");
  // The "Warning:" prefix is matched with its letter case.
  EXPECT_TRUE(KeepsStatusText("Warning: Can't find FIRMS tables"));
  EXPECT_FALSE(KeepsStatusText("warning: lower case"));
}

TEST(TreeTextsTest, StatisticsPanels) {
  TGRXConnectionStats stats;
  stats.Sent1 = 10, stats.Sent2 = 20, stats.SentPackets = 3;
  stats.Received1 = 40, stats.Received2 = 50, stats.ReceivedPackets = 6;
  stats.ChannelFlags = 0x07;
  stats.Breaks = 2;
  const auto panels = StatisticsPanels(stats, 1234, 56);
  EXPECT_EQ(panels[0], "-> 10 / 20 (3 pkts)");
  EXPECT_EQ(panels[1], "<- 40 / 50 (6 pkts)");
  EXPECT_EQ(panels[2], "1234 Kb in 56 pcs");
  EXPECT_FALSE(panels[3].has_value());  // no address: the panel keeps its text
  // Channel flags 0x07 give three words, followed by the break count.
  EXPECT_EQ(panels[4], W("СЖАТ, ШИФР, ЭЦП, 2 обрывов связи"));
  stats.ServerAddress = 0x0100007F;
  EXPECT_EQ(StatisticsPanels(stats, 0, 0)[3], "127.0.0.1");
}

TEST(BaseRoutinesTest, TextAndNumberHelpers) {
  // Fields are counted from 1. An empty field or a number past the last field gives an empty text.
  EXPECT_EQ(NthField("a;b;;d", 1, ';'), "a");
  EXPECT_EQ(NthField("a;b;;d", 3, ';'), "");
  EXPECT_EQ(NthField("a;b;;d", 4, ';'), "d");
  EXPECT_EQ(NthField("a;b", 5, ';'), "");
  EXPECT_EQ(NthField("abc", 1, ';'), "abc");
  // Leading spaces and a sign are accepted. Trailing spaces, letters, overflow and a lone sign
  // return the default.
  EXPECT_EQ(TextToIntDef("  -42", 7), -42);
  EXPECT_EQ(TextToIntDef("+5", 7), 5);
  for (const char* bad : {"", "4 ", "x1", "2147483648", "-"}) EXPECT_EQ(TextToIntDef(bad, 7), 7) << bad;
  EXPECT_EQ(TextToIntDef("-2147483648", 7), INT32_MIN);
  // Pads with spaces or cuts to the width.
  EXPECT_EQ(FixedWidth("abc", 5), "abc  ");
  EXPECT_EQ(FixedWidth("abcdef", 2), "ab");
  EXPECT_EQ(IPv4Text(0x0100007F), "127.0.0.1");
  EXPECT_EQ(IntToText(-12), "-12");
  // Division truncates toward zero: -7 divided by 2 gives -3 with remainder -1.
  EXPECT_EQ(DivMod(-7, 2).quotient, -3);
  EXPECT_EQ(DivMod(-7, 2).remainder, -1);
}

TEST(BaseRoutinesTest, UnixTimeToLocalAcrossDayAndYearEnds) {
  struct Case {
    int64_t seconds, offset;
    TDateTimeValue expected;
  };
  // The offset is added to UTC. 1075627800 is 09:30 UTC, so +3 h gives 12:30 and -10 h falls back
  // to 23:30 on 31 January. 1704067199 plus 5400 seconds crosses into 2024 and gives 01:29:59.
  const Case cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0}},
      {1075627800, 3 * 3600, {2004, 2, 1, 12, 30, 0}},
      {1075627800, -10 * 3600, {2004, 1, 31, 23, 30, 0}},
      {951782400, 0, {2000, 2, 29, 0, 0, 0}},
      {1704067199, 5400, {2024, 1, 1, 1, 29, 59}},
  };
  for (const Case& c : cases) {
    const TDateTimeValue v = UnixTimeToLocal(c.seconds, c.offset);
    EXPECT_EQ(std::vector<int>({v.year, v.month, v.day, v.hour, v.minute, v.second}),
              std::vector<int>({c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                                c.expected.minute, c.expected.second}))
        << c.seconds << " " << c.offset;
  }
  // The startup offset is always a whole number of minutes.
  EXPECT_EQ(StartupUtcOffsetSeconds() % 60, 0);
}

}  // namespace
}  // namespace qx
