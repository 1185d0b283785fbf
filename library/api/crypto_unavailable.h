// Raised when a session asks for a crypto profile in a build without the secure channel.
// Maps to the crypto error code.
#pragma once

#include "platform/exception.h"

namespace grx {

class ECryptoUnavailable : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace grx
