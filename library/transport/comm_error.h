// The exceptions of the serial-line stream (module ZComms). ECommError is the family; a
// failure to open the port, a refused port configuration, and an operation the link's
// state does not allow each have their own class. Messages are Windows-1251 text naming the
// port; the help context carries the errno where the system gave one.
//
// Transfer failures never raise: Read and Write return 0 (see TCommStream).
//
// Thread-safety: exception objects are plain values, safe to copy to any thread.
#pragma once

#include "platform/exception.h"

namespace grx {

class ECommError : public Exception {
 public:
  using Exception::Exception;
};

class ECommOpenError : public ECommError {
 public:
  using ECommError::ECommError;
};

class ECommConfigError : public ECommError {
 public:
  using ECommError::ECommError;
};

class EComInvalidOpError : public ECommError {
 public:
  using ECommError::ECommError;
};

}  // namespace grx
