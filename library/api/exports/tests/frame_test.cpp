// The export frame: error texts, argument checks, the session table, the log header.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "grxlink.h"
#include "platform/socket.h"
#include "platform/win1251.h"
#include "session_fixture.h"
#include "testing/temp_dir.h"

namespace grx::testing {
namespace {

// One page that cannot be read, one that can be read but not written.
class BadPages {
 public:
  // Maps two anonymous pages of one system page each: reading the PROT_NONE one faults, and the
  // PROT_READ one can be read but faults on writes. Tests pass these addresses as texts or result
  // pointers that must come back as -17.
  BadPages() {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    none_ = mmap(nullptr, page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    read_only_ = mmap(nullptr, page_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  ~BadPages() {
    munmap(none_, page_);
    munmap(read_only_, page_);
  }
  char* Unreadable() const { return static_cast<char*>(none_); }
  char* ReadOnly() const { return static_cast<char*>(read_only_); }

 private:
  std::size_t page_;
  void* none_;
  void* read_only_;
};

// The expected texts are built as Windows-1251 bytes. Codes without a text of their own share one
// fallback text, including positive codes and -16, which the request tests get for malformed
// replies.
TEST(ErrorMsg, FixedTextsInWindows1251) {
  EXPECT_EQ(std::string(GRXErrorMsg(0)), "Нет ошибок"_w1251);
  EXPECT_EQ(std::string(GRXErrorMsg(-15)), "Связь c сервером нарушена (истек период ожидания ответа)"_w1251);
  EXPECT_EQ(std::string(GRXErrorMsg(-20)), "Ошибка криптографии"_w1251);
  for (int32_t code : {-21, 5, -16, 1000})
    EXPECT_EQ(std::string(GRXErrorMsg(code)), "Неизвестная ошибка"_w1251) << code;
  // The Latin "c" of the -15 text is a byte of its own.
  EXPECT_NE(std::string(GRXErrorMsg(-15)).find(" c "), std::string::npos);
}

// Handles that name no connected session give -4, zero and negative ones included. GRXStructure
// also clears its result first, which the 0x1 preset makes visible.
TEST(Lookup, AbsentSessionsGiveMinusFour) {
  void* result = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(GRXStructure(0, &result), -4);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(GRXStructure(-1, &result), -4);
  EXPECT_EQ(GRXDisconnect(0), -4);
  EXPECT_EQ(GRXFreeBuffer(7), -4);
  EXPECT_EQ(GRXAddTable(3, 1, 2), -4);
  EXPECT_EQ(GRXCloseTable(-5, 1), -4);
}

// Handle -1 never names a session, so each -17 proves the pointer checks run before the lookup.
// Calls that pass the checks give -4.
TEST(ArgumentChecks, BadPointersGiveMinusSeventeenBeforeTheLookup) {
  const BadPages pages;
  char message[256];
  void* result = nullptr;
  int32_t length = 0;
  // Null and unwritable result pointers come before the handle is looked at (-1 would give -4).
  EXPECT_EQ(GRXStructure(-1, nullptr), -17);
  EXPECT_EQ(GRXRefresh(-1, reinterpret_cast<void**>(pages.ReadOnly())), -17);
  EXPECT_EQ(GRXOpenTable(-1, "T", "", 0, nullptr), -17);
  EXPECT_EQ(GRXOpenTable(-1, pages.Unreadable(), "", 0, &result), -17);
  EXPECT_EQ(GRXOpenTable(-1, "T", pages.Unreadable(), 0, &result), -17);
  // Null name and parameters are not pointer errors.
  EXPECT_EQ(GRXOpenTable(-1, nullptr, nullptr, 0, &result), -4);
  EXPECT_EQ(GRXExecTrans(-1, "T", "", nullptr), -17);
  EXPECT_EQ(GRXExecTrans(-1, "T", "", pages.ReadOnly()), -17);
  EXPECT_EQ(GRXExecTransIP(-1, pages.Unreadable(), "", message, 0), -17);
  EXPECT_EQ(GRXGetExtData(-1, "D", "F", nullptr), -17);
  EXPECT_EQ(GRXGetExtData(-1, "D", pages.Unreadable(), &result), -17);
  EXPECT_EQ(GRXGetSnapshot(-1, nullptr, &length), -17);
  EXPECT_EQ(GRXGetSnapshot(-1, &result, nullptr), -17);
  EXPECT_EQ(GRXSetSnapshot(-1, pages.Unreadable(), 4, message), -17);
  EXPECT_EQ(GRXSetSnapshot(-1, nullptr, 0, nullptr), -17);
  // Null data with length 0 passes, so the previous -17 came from the null message buffer.
  EXPECT_EQ(GRXSetSnapshot(-1, nullptr, 0, message), -4);
  EXPECT_EQ(GRXConnect("HOST=x", nullptr), -17);
  EXPECT_EQ(GRXConnect("HOST=x", pages.ReadOnly()), -17);
  // When the message buffer is valid, it also receives a text naming the argument and the
  // function.
  EXPECT_EQ(GRXConnect(pages.Unreadable(), message), -17);
  EXPECT_EQ(std::string(message), "Неверный указатель в аргументе Params [GRXConnect]"_w1251);
}

TEST(ArgumentChecks, TextsEndingAtAnUnreadablePageAreAccepted) {
  const BadPages pages;
  // A text whose zero is the last byte before an unreadable page.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  char* two = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(two, MAP_FAILED);
  ASSERT_EQ(mprotect(two + page, page, PROT_NONE), 0);
  // "ab" and its zero fill the last three bytes of the readable page, so the zero is that page's
  // final byte. The -4 proves the text check stopped at the zero instead of reading on.
  char* text = two + page - 3;
  std::memcpy(text, "ab", 3);
  void* result = nullptr;
  EXPECT_EQ(GRXOpenTable(-1, text, nullptr, 0, &result), -4);
  munmap(two, 2 * page);
}

// "X=" padded with 'a' to 4096 characters passes the length check and fails only because it names
// no connection method. At 4097 characters the too-long text comes instead. Both give -1, as null
// parameters do.
TEST(Connect, ParameterStringLengthLimitAndUnknownMethod) {
  char message[256];
  std::string params = "X=";
  params.resize(4096, 'a');
  EXPECT_EQ(GRXConnect(params.c_str(), message), -1);
  EXPECT_EQ(std::string(message), "Неизвестный способ соединения"_w1251);  // passed the length check
  params.push_back('a');
  EXPECT_EQ(GRXConnect(params.c_str(), message), -1);
  EXPECT_EQ(std::string(message), "Слишком длинная строка в аргументе Params [GRXConnect]"_w1251);
  EXPECT_EQ(GRXConnect(nullptr, message), -1);
  EXPECT_EQ(std::string(message), "Неизвестный способ соединения"_w1251);
}

TEST(Connect, LogFileThatCannotBeOpened) {
  TempDir dir;
  const ScopedEnv env("GRXLINK_LOG_DIR", dir.File("missing"));
  char message[256];
  EXPECT_EQ(GRXConnect("HOST=127.0.0.1:1\nSERVICE=x", message), -3);
  EXPECT_EQ(std::string(message),
            std::string("Ошибка при открытии log-файла "_w1251) + dir.File("missing") + "/GrxLink_127_0_0_1_1_x.log");
}

// A port on loopback with nothing listening.
uint16_t ClosedPort() {
  // Port 0 lets the system pick a free loopback port, which is read back here. Once the socket
  // closes, nothing listens on it.
  platform::SocketHandle s;
  platform::CreateTcpSocket(s);
  platform::Bind(s, platform::Ipv4Endpoint{0x7F000001, 0});
  platform::Ipv4Endpoint local;
  platform::LocalEndpoint(s, local);
  return local.port;  // closed again when s goes
}

TEST(Connect, RefusedServerWritesTheHeaderBlockWithThisMachine) {
  TempDir dir;
  const ScopedEnv env("GRXLINK_LOG_DIR", dir.Path());
  const uint16_t port = ClosedPort();
  char message[256];
  const std::string params = "HOST=127.0.0.1\nSERVICE=" + std::to_string(port) + "\nTIMEOUT=45000";
  EXPECT_EQ(GRXConnect(params.c_str(), message), -2);
  EXPECT_NE(std::string(message).find("10061"), std::string::npos) << message;

  // With no port in HOST, SERVICE is the port, as the log's connect line shows. The file name is
  // then host followed by port.
  const std::string log = ReadFile(dir.File("GrxLink_127_0_0_1_" + std::to_string(port) + ".log"));
  // Lines end in CR LF, and follow-up lines start with three tabs. The time stamps and the
  // machine-dependent processor, OS, memory and owner values are matched only by shape. The read
  // timeout repeats TIMEOUT.
  const std::regex header(
      "^\\[[^\\]]+\\] GRXConnect invoked, connecting to QXServer\\.\\.\\.\r\n"
      "\t\t\tgrxlink: v6\\.64\\.1\\.0, proto: v6\\.64\r\n"
      "\t\t\tconnect: 127\\.0\\.0\\.1 at " + std::to_string(port) + " \\(read timeout = 45000\\)\r\n"
      "\t\t\tprocessor: [^\r\n]+\r\n"
      "\t\t\twinver: [^\r\n]+ \\([0-9]+\\.[0-9]+\\.[0-9]+[^\r\n]*\\)\r\n"
      "\t\t\tmemory: [0-9,. ]+ MB \\([0-9]+% load\\)\r\n"
      "\t\t\towner: [^\r\n]* \\([^\r\n]*\\)\r\n"
      "\\[[^\\]]+\\] - connecting to \"127\\.0\\.0\\.1\":\"" + std::to_string(port) + "\"\r\n"
      "\\[[^\\]]+\\] - failed to connect: \"WinSock error 10061: [^\"]*\"\r\n");
  EXPECT_TRUE(std::regex_search(log, header)) << log;
}

}  // namespace
}  // namespace grx::testing
