// The named request shared by transactions, file download and table opening: a name and a
// parameter text (with a time stamp and client address for transactions where the session
// kind asks for them, and the complete flag for table opening).
#pragma once

#include <cstdint>
#include <string_view>

#include "api/connection.h"

namespace grx {

struct NamedRequest {
  uint32_t type;
  std::string_view name;
  std::string_view params;
  int32_t client_address;
  bool complete;
};

// Sends the request and, when a reply arrived, stores the reply buffer's address into
// *result. A reply code other than 0 and 254 gives -8. Writes the error line.
int32_t SendNamedRequest(TConnection& session, const NamedRequest& request, void** result);

}  // namespace grx
