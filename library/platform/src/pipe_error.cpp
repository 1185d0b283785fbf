/*
 * Translates errno values from pipe operations into pipe_code numbers and gives each number a
 * fixed message. PipeFailure pairs the translated code with the raw errno in a PipeStatus. An
 * errno with no pipe code of its own is kept inside the code, marked with kErrnoMark, so
 * PipeErrorText can still recover it and ask SystemErrorText for its text.
 */
#include "platform/pipe_error.h"

#include <cerrno>

#include "platform/last_error.h"

namespace grx::platform {

// Zero stays zero, so a call that did not fail maps to no error. Several errno values can share
// one code; for example, EMFILE and ENFILE both become kTooManyOpenFiles.
int PipeErrorFromErrno(int errno_value) {
  switch (errno_value) {
    case 0:
      return 0;
    case ENOENT:
    case ECONNREFUSED:  // a socket file whose server has gone: nobody serves that name
      return pipe_code::kFileNotFound;
    case ENOTDIR:
      return pipe_code::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return pipe_code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return pipe_code::kAccessDenied;
    case EBADF:
    case ENOTSOCK:
      return pipe_code::kInvalidHandle;
    case ENOMEM:
    case ENOBUFS:
      return pipe_code::kNotEnoughMemory;
    case EINVAL:
      return pipe_code::kInvalidParameter;
    case ECONNRESET:
      return pipe_code::kBrokenPipe;
    case ETIMEDOUT:
      return pipe_code::kSemaphoreTimeout;
    case EEXIST:
      return pipe_code::kAlreadyExists;
    case ENAMETOOLONG:
      return pipe_code::kFilenameTooLong;
    case EAGAIN:      // connect: the server's queue of waiting clients is full
    case EADDRINUSE:  // bind: a live server already serves the name
      return pipe_code::kPipeBusy;
    case EPIPE:
      return pipe_code::kNoData;
    case ENOTCONN:
      return pipe_code::kPipeNotConnected;
    case EIO:
      return pipe_code::kIoDevice;
    default:
      // ENOSPC, for example, is not listed above and comes back as kErrnoMark | ENOSPC, which
      // PipeErrorText decodes again.
      return pipe_code::kErrnoMark | errno_value;
  }
}

// Keeps the raw errno next to the translated code, so no detail is lost when the code is a shared
// one.
PipeStatus PipeFailure(int errno_value) {
  return PipeStatus{PipeErrorFromErrno(errno_value), errno_value};
}

// Returns an empty string for a code that is neither listed here nor marked with kErrnoMark.
std::string PipeErrorText(int code) {
  switch (code) {
    case pipe_code::kInvalidFunction:
      return "Incorrect function";
    case pipe_code::kFileNotFound:
      return "The system cannot find the file specified";
    case pipe_code::kPathNotFound:
      return "The system cannot find the path specified";
    case pipe_code::kTooManyOpenFiles:
      return "The system cannot open the file";
    case pipe_code::kAccessDenied:
      return "Access is denied";
    case pipe_code::kInvalidHandle:
      return "The handle is invalid";
    case pipe_code::kNotEnoughMemory:
      return "Not enough memory resources are available to process this command";
    case pipe_code::kBadNetPath:
      return "The network path was not found";
    case pipe_code::kInvalidParameter:
      return "The parameter is incorrect";
    case pipe_code::kBrokenPipe:
      return "The pipe has been ended";
    case pipe_code::kSemaphoreTimeout:
      return "The semaphore timeout period has expired";
    case pipe_code::kInvalidName:
      return "The filename, directory name, or volume label syntax is incorrect";
    case pipe_code::kAlreadyExists:
      return "Cannot create a file when that file already exists";
    case pipe_code::kFilenameTooLong:
      return "The filename or extension is too long";
    case pipe_code::kBadPipe:
      return "The pipe state is invalid";
    case pipe_code::kPipeBusy:
      return "All pipe instances are busy";
    case pipe_code::kNoData:
      return "The pipe is being closed";
    case pipe_code::kPipeNotConnected:
      return "No process is on the other end of the pipe";
    case pipe_code::kIoDevice:
      return "The request could not be performed because of an I/O device error";
    default:
      break;
  }
  // The strict comparison means kErrnoMark on its own, with no errno bits, gets no text.
  if (code > pipe_code::kErrnoMark && (code & pipe_code::kErrnoMark) != 0)
    return SystemErrorText(code & ~pipe_code::kErrnoMark);
  return {};
}

}  // namespace grx::platform
