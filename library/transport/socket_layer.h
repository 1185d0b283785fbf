// The process-wide start and end of the socket layer.
//
// Every TZSocket starts the layer when it is created; the library ends it when it is
// unloaded. The started flag is process-wide and atomic, so sockets may be created on
// several threads at once.
#pragma once

namespace grx {

// Starts the layer once per process; raises ESocketError (context "WSAStartup") when it
// cannot be started.
void SocketStartup();

// Ends the layer when it was started; raises ESocketError (context "WSACleanup") when it
// cannot be ended, and then stays started.
void SocketCleanup();

bool SocketLayerStarted();

}  // namespace grx
