// The named-pipe stream on Unix sockets in a temporary pipe folder.
#include "transport/tz_named_pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/pipe_error.h"
#include "platform/win1251.h"
#include "testing/temp_dir.h"

namespace grx {
namespace {

namespace code = platform::pipe_code;

// Each test gets a fresh temporary folder, named to the pipe class through GRXLINK_PIPE_DIR, and
// the pipe sockets appear there as files.
class NamedPipeTest : public ::testing::Test {
 protected:
  // The server end, and the client end it accepted for a client opened by host ".".
  struct Connection {
    std::unique_ptr<TZNamedPipe> client;
    std::unique_ptr<TZNamedPipe> served;
  };

  // The client is opened first, so the server has a pending connection when Accept runs. Accept
  // waits at most 5000 ms and gives null if no client came.
  Connection Connect(TZNamedPipe& server, const std::string& name) {
    Connection connection;
    connection.client = std::make_unique<TZNamedPipe>(".", name);
    connection.served = server.Accept(5000);
    return connection;
  }

  // Declared before pipe_dir, whose initialiser reads dir.Path(), since members are initialised in
  // declaration order.
  grx::testing::TempDir dir;
  grx::testing::ScopedEnv pipe_dir{"GRXLINK_PIPE_DIR", dir.Path()};
};

std::string ThisHostName() {
  char name[256] = {};
  // Passing one less than the buffer size keeps the zeroed last byte as a terminator even if the
  // name is cut short.
  gethostname(name, sizeof name - 1);
  return name;
}

// Opens a pipe and closes it at once. Returns the error's HelpContext, which is the pipe code, or
// 0 when the open succeeded, and optionally hands back the message.
int OpenError(const std::string& host, const std::string& name, std::string* message = nullptr) {
  try {
    TZNamedPipe pipe(host, name);
  } catch (const EPipeError& error) {
    if (message != nullptr) *message = error.what();
    return error.HelpContext();
  }
  return 0;
}

// An empty host makes a server end. It reports the path \\.\pipe\q1, is backed by a Unix socket
// with mode 0600, never counts as connected, and reads and writes on it give 0.
TEST_F(NamedPipeTest, ServerEndListensAtTheNamedSocketAndIsNeverConnected) {
  {
    TZNamedPipe server("", "q1");
    EXPECT_TRUE(server.ServerSide());
    EXPECT_FALSE(server.Connected());
    EXPECT_EQ(server.PipePath(), "\\\\.\\pipe\\q1");
    struct stat facts{};
    ASSERT_EQ(stat(dir.File("q1").c_str(), &facts), 0);
    EXPECT_TRUE(S_ISSOCK(facts.st_mode));
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    char byte = 0;
    EXPECT_EQ(server.Read(&byte, 1), 0);
    EXPECT_EQ(server.Write(&byte, 1), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("q1")));  // the server takes its socket away
}

TEST_F(NamedPipeTest, ClientsNameThisMachineOnlyAndNamesStayInThePipeFolder) {
  TZNamedPipe server("", "q1");
  // ".", "localhost" in either case and the machine's own host name all count as this machine, and
  // each client is accepted by the server.
  for (const std::string& host : {std::string("."), std::string("localhost"), std::string("LocalHost"), ThisHostName()}) {
    TZNamedPipe client(host, "q1");
    EXPECT_TRUE(client.Connected()) << host;
    EXPECT_FALSE(client.ServerSide()) << host;
    EXPECT_NE(server.Accept(5000), nullptr) << host;
  }

  std::string message;
  // Another host name fails with kBadNetPath, and an unknown pipe name fails with kFileNotFound.
  // Both messages carry the number, the system text and the full pipe path.
  EXPECT_EQ(OpenError("srv", "q1", &message), code::kBadNetPath);
  EXPECT_EQ(message, "Ошибка 53: 'The network path was not found' при создании канала '\\\\srv\\pipe\\q1'"_w1251);
  EXPECT_EQ(OpenError(".", "none", &message), code::kFileNotFound);
  EXPECT_EQ(message,
            "Ошибка 2: 'The system cannot find the file specified' при создании канала '\\\\.\\pipe\\none'"_w1251);
  // Empty names, dot entries and names with a slash are refused for both clients and servers with
  // kInvalidName, so no path leads out of the pipe folder.
  for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../q1"),
                                  std::string("a/b"), std::string("/etc/passwd")}) {
    EXPECT_EQ(OpenError(".", name), code::kInvalidName) << name;
    EXPECT_EQ(OpenError("", name), code::kInvalidName) << name;
  }
  // A second server for a name that is being served.
  EXPECT_EQ(OpenError("", "q1"), code::kPipeBusy);
}

TEST_F(NamedPipeTest, ServerEndServesSeveralClientsAtOnce) {
  TZNamedPipe server("", "multi");
  // With no client waiting, Accept gives null after its 10 ms wait.
  EXPECT_EQ(server.Accept(10), nullptr);  // nobody yet

  Connection first = Connect(server, "multi");
  Connection second = Connect(server, "multi");
  ASSERT_TRUE(first.served && second.served);
  EXPECT_TRUE(first.served->Connected());
  EXPECT_TRUE(first.served->ServerSide());

  // Both conversations run at the same time, each on its own thread.
  auto talk = [](Connection& connection, char tag) {
    const std::string request(100, tag);
    if (connection.client->Write(request.data(), 100) != 100) return false;
    std::string seen(100, '\0');
    if (connection.served->Read(seen.data(), 100) != 100 || seen != request) return false;
    if (connection.served->Write("ok", 2) != 2) return false;
    char reply[2];
    return connection.client->Read(reply, 2) == 2 && std::string(reply, 2) == "ok";
  };
  auto one = std::async(std::launch::async, talk, std::ref(first), 'a');
  auto two = std::async(std::launch::async, talk, std::ref(second), 'b');
  EXPECT_TRUE(one.get());
  EXPECT_TRUE(two.get());
}

// Five bytes were written before the served end closed. A 12-byte read returns those 5 rather than
// waiting, the next read gives 0, and a write gives 0 instead of throwing.
TEST_F(NamedPipeTest, ReadReturnsAShortCountWhenThePeerGoesAndWriteThenFails) {
  TZNamedPipe server("", "short");
  Connection c = Connect(server, "short");
  ASSERT_TRUE(c.served);
  ASSERT_EQ(c.served->Write("12345", 5), 5);
  c.served.reset();

  char buffer[12];
  EXPECT_EQ(c.client->Read(buffer, 12), 5);
  EXPECT_EQ(std::string(buffer, 5), "12345");
  EXPECT_EQ(c.client->Read(buffer, 12), 0);
  EXPECT_EQ(c.client->Write("x", 1), 0);
}

// WaitForData returns false only when the time runs out with nothing to read. Both arriving data
// and a broken pipe end the wait with true, and BytesAvailable then tells them apart as 1 or 0.
TEST_F(NamedPipeTest, WaitForDataTellsDataIdleAndBrokenApart) {
  TZNamedPipe server("", "wait");
  Connection c = Connect(server, "wait");
  ASSERT_TRUE(c.served);

  EXPECT_FALSE(c.client->WaitForData(50));  // idle: the time runs out
  EXPECT_EQ(c.client->BytesAvailable(), 0u);
  EXPECT_FALSE(c.client->WaitForData(0));

  ASSERT_EQ(c.served->Write("r", 1), 1);
  EXPECT_TRUE(c.client->WaitForData(5000));
  EXPECT_EQ(c.client->BytesAvailable(), 1u);
  char byte = 0;
  EXPECT_EQ(c.client->Read(&byte, 1), 1);

  // Data arriving during the wait ends it.
  std::thread late([&c] { c.served->Write("s", 1); });
  EXPECT_TRUE(c.client->WaitForData(5000));
  late.join();
  EXPECT_EQ(c.client->Read(&byte, 1), 1);

  // The server has gone: a broken pipe counts as data, and the read reports the failure.
  c.served.reset();
  EXPECT_TRUE(c.client->WaitForData(5000));
  EXPECT_EQ(c.client->BytesAvailable(), 0u);
  EXPECT_EQ(c.client->Read(&byte, 1), 0);
}

// After the client disconnects, the served end reads 0 at once. The client's own wait ends and its
// read gives 0, a second Disconnect is harmless, and Seek returns 0 without raising.
TEST_F(NamedPipeTest, DisconnectEndsTheConversationForBothEnds) {
  TZNamedPipe server("", "bye");
  Connection c = Connect(server, "bye");
  ASSERT_TRUE(c.served);
  c.client->Disconnect();
  EXPECT_FALSE(c.client->Connected());
  char byte = 0;
  EXPECT_EQ(c.served->Read(&byte, 1), 0);  // the server end sees the end at once
  EXPECT_TRUE(c.client->WaitForData(5000));
  EXPECT_EQ(c.client->Read(&byte, 1), 0);
  c.client->Disconnect();  // a second one does nothing and does not raise
  EXPECT_EQ(c.client->Seek(10, TByteStream::SeekOrigin::kBeginning), 0);
}

// Accept on a client end raises EPipeError rather than returning null.
TEST_F(NamedPipeTest, AcceptBelongsToTheServerEnd) {
  TZNamedPipe server("", "acc");
  TZNamedPipe client(".", "acc");
  EXPECT_THROW(client.Accept(0), EPipeError);
}

}  // namespace
}  // namespace grx
