// ConnectionLink: what a session knows of the connection serving it, so that a relogon on a
// new connection can end the old one.
//
// Thread-safety: Disconnect may be called from any thread.
#pragma once

namespace qx {

class ConnectionLink {
 public:
  virtual ~ConnectionLink() = default;
  // Ends the connection soon; the session is not touched.
  virtual void Disconnect() = 0;
};

}  // namespace qx
