// Unix stream sockets as named pipes: the socket file's life, and the pipe codes reported.
#include "platform/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/pipe_error.h"
#include "testing/temp_dir.h"

namespace grx::platform {
namespace {

using grx::testing::TempDir;

// lstat checks the path itself without following a link there.
bool Exists(const std::string& path) {
  struct stat facts{};
  return lstat(path.c_str(), &facts) == 0;
}

// Listen creates the socket file, and destroying the listener removes it. A second Listen while
// the first answers gets kPipeBusy. A regular file at the path gets kAccessDenied and keeps its
// contents.
TEST(UnixListener, OwnsItsSocketFileAndLeavesOthersAlone) {
  TempDir dir;
  const std::string path = dir.File("p");
  {
    UnixListener listener;
    ASSERT_TRUE(UnixListener::Listen(path, listener).Ok());
    EXPECT_TRUE(Exists(path));

    // A second server for the same name while the first one answers.
    UnixListener second;
    EXPECT_EQ(UnixListener::Listen(path, second).code, pipe_code::kPipeBusy);
  }
  EXPECT_FALSE(Exists(path));

  // A file that is not a socket is never replaced.
  grx::testing::WriteFile(path, "keep me");
  UnixListener refused;
  EXPECT_EQ(UnixListener::Listen(path, refused).code, pipe_code::kAccessDenied);
  EXPECT_EQ(grx::testing::ReadFile(path), "keep me");
}

TEST(UnixListener, ReplacesTheSocketOfAServerThatHasGone) {
  TempDir dir;
  const std::string path = dir.File("stale");
  {
    // A socket file nobody listens on, as a crashed server leaves it.
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(descriptor);
  }
  UnixStreamSocket client;
  // A socket nobody listens on reports kFileNotFound, as an absent path does, yet Listen then
  // takes the path over.
  EXPECT_EQ(UnixStreamSocket::Connect(path, 100, client).code, pipe_code::kFileNotFound);

  UnixListener listener;
  ASSERT_TRUE(UnixListener::Listen(path, listener).Ok());
  ASSERT_TRUE(UnixStreamSocket::Connect(path, 100, client).Ok());
  UnixStreamSocket served;
  ASSERT_TRUE(listener.Accept(5000, served).Ok());
  EXPECT_TRUE(served.IsOpen());
}

TEST(UnixListener, DoesNotRemoveASocketThatReplacedItsOwn) {
  TempDir dir;
  const std::string path = dir.File("moved");
  UnixListener first;
  ASSERT_TRUE(UnixListener::Listen(path, first).Ok());
  // After the rename, the second listener binds a new file under the name. Closing the first must
  // not unlink that file.
  std::filesystem::rename(path, dir.File("elsewhere"));
  UnixListener second;
  ASSERT_TRUE(UnixListener::Listen(path, second).Ok());
  first.Close();
  EXPECT_TRUE(Exists(path));
}

TEST(UnixStreamSocket, ReportsPipeCodesForBadPathsAndEndedPeers) {
  TempDir dir;
  UnixStreamSocket client;
  EXPECT_EQ(UnixStreamSocket::Connect(dir.File("none"), 100, client).code, pipe_code::kFileNotFound);
  EXPECT_EQ(UnixStreamSocket::Connect(dir.File("none/deeper"), 100, client).code, pipe_code::kFileNotFound);
  // Appending 200 characters exceeds the sun_path limit, which gives kFilenameTooLong.
  EXPECT_EQ(UnixStreamSocket::Connect(dir.File(std::string(200, 'n')), 100, client).code, pipe_code::kFilenameTooLong);

  const std::string path = dir.File("p");
  UnixListener listener;
  ASSERT_TRUE(UnixListener::Listen(path, listener).Ok());
  ASSERT_TRUE(UnixStreamSocket::Connect(path, 100, client).Ok());
  UnixStreamSocket served;
  ASSERT_TRUE(listener.Accept(5000, served).Ok());

  // An open connection with nothing sent peeks as kEmpty; after the peer closes it peeks as
  // kEnded.
  EXPECT_EQ(client.Peek().state, PeekState::kEmpty);
  served.Close();
  EXPECT_EQ(client.Peek().state, PeekState::kEnded);
  const uint8_t byte = 1;
  const PipeTransfer sent = client.Send(std::span<const uint8_t>(&byte, 1));
  EXPECT_EQ(sent.status.code, pipe_code::kNoData);  // EPIPE, without a SIGPIPE killing the test
  EXPECT_EQ(sent.status.system_error, EPIPE);
}

TEST(PipeError, TranslatesErrnoOnceAndKeepsUnknownOnesReadable) {
  EXPECT_EQ(PipeErrorFromErrno(0), 0);
  EXPECT_EQ(PipeErrorFromErrno(ECONNRESET), pipe_code::kBrokenPipe);
  EXPECT_EQ(PipeErrorFromErrno(ENOTCONN), pipe_code::kPipeNotConnected);
  EXPECT_EQ(PipeErrorText(pipe_code::kBrokenPipe), "The pipe has been ended");
  const int unknown = PipeErrorFromErrno(EXDEV);
  // Errno values without a pipe code are kept, combined with kErrnoMark, and read back as the
  // system's message. Numbers neither known nor marked give "".
  EXPECT_EQ(unknown, pipe_code::kErrnoMark | EXDEV);
  EXPECT_EQ(PipeErrorText(unknown), "Invalid cross-device link");
  EXPECT_EQ(PipeErrorText(424242), "");
}

}  // namespace
}  // namespace grx::platform
