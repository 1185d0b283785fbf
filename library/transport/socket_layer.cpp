/*
 * Starts and ends the platform socket layer, tracked by one atomic flag; failures become
 * ESocketError.
 */
#include "transport/socket_layer.h"

#include <atomic>

#include "platform/socket.h"
#include "transport/socket_error.h"

namespace grx {

namespace {

std::atomic<bool> socket_layer_started{false};

}  // namespace

void SocketStartup() {
  if (socket_layer_started.load()) return;
  const int result = platform::StartSocketLayer();
  if (result != 0) {
    // CheckSocketResult reads the thread's last socket error, so the failure code is stored there
    // first.
    platform::SetLastSocketError(result);
    CheckSocketResult(-1, "WSAStartup");
  }
  // Reached only on success, because CheckSocketResult always throws for -1.
  socket_layer_started.store(true);
}

void SocketCleanup() {
  if (!socket_layer_started.load()) return;
  const int result = platform::StopSocketLayer();
  if (result != 0) {
    platform::SetLastSocketError(result);
    CheckSocketResult(-1, "WSACleanup");
  }
  socket_layer_started.store(false);
}

bool SocketLayerStarted() {
  return socket_layer_started.load();
}

}  // namespace grx
