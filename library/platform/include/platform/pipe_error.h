// The error codes of the named-pipe transport.
//
// The pipe stream and the session report pipe failures with the codes of the Windows pipe
// family (2 file not found, 109 broken pipe, 231 busy, 233 no process on the other end, ...),
// because the session's rules and the messages users and support staff read are built on
// them. On Linux a pipe is a Unix stream socket, so errno values are translated here, in
// PipeErrorFromErrno, the one place that knows both numberings. The errno itself is kept as
// well (PipeStatus::system_error): the thread's last system error stays the errno, so that
// its system text matches it.
//
// Thread-safety: everything here is pure and may be called from any thread.
#pragma once

#include <string>

namespace grx::platform {

namespace pipe_code {
inline constexpr int kInvalidFunction = 1;     // an operation the end does not offer
inline constexpr int kFileNotFound = 2;        // no pipe of that name is being served
inline constexpr int kPathNotFound = 3;        // the pipe folder is missing
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kBadNetPath = 53;         // a host other than this machine
inline constexpr int kInvalidParameter = 87;
inline constexpr int kBrokenPipe = 109;        // the other end reset the connection
inline constexpr int kSemaphoreTimeout = 121;
inline constexpr int kInvalidName = 123;       // a pipe name that could leave the pipe folder
inline constexpr int kAlreadyExists = 183;
inline constexpr int kFilenameTooLong = 206;
inline constexpr int kBadPipe = 230;
inline constexpr int kPipeBusy = 231;          // served by another end, or its queue is full
inline constexpr int kNoData = 232;            // the pipe is being closed
inline constexpr int kPipeNotConnected = 233;  // no process on the other end
inline constexpr int kIoDevice = 1117;
// An errno without a pipe meaning is reported as this bit (the Windows mark of codes an
// application defines) combined with the errno.
inline constexpr int kErrnoMark = 0x20000000;
}  // namespace pipe_code

// The outcome of a pipe operation: code 0 is success, otherwise a pipe_code value, with the
// errno that caused it (0 when the failure did not come from the system).
struct PipeStatus {
  int code = 0;
  int system_error = 0;

  bool Ok() const { return code == 0; }
};

// The pipe code for an errno value; 0 stays 0.
int PipeErrorFromErrno(int errno_value);

// PipeStatus of a failed call whose errno is errno_value.
PipeStatus PipeFailure(int errno_value);

// English text for a pipe code, without a trailing full stop; for kErrnoMark codes the
// system's text of the errno. Empty for 0 and unknown codes.
std::string PipeErrorText(int code);

}  // namespace grx::platform
