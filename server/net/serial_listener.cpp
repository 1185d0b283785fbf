/*
 * Serves one client at a time over a serial device or a pseudo-terminal pair. The constructor
 * builds the shared endpoint. Run, on its own thread, waits for a link connect request in timed
 * slices and hands a SerialChannel over that endpoint to the callback. It then polls live_ until
 * that connection has ended before it accepts again, so the listener and the worker never use the
 * endpoint at once. Stop sets stopping_ under mutex_, wakes a retry pause and joins; it does not
 * end a connection under way.
 */
#include "net/serial_listener.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "net/threaded_byte_stream.h"
#include "platform/serial_port.h"

namespace qx {

namespace {

// How often the listener looks whether it is stopping while it waits.
constexpr uint32_t kWaitSliceMs = 200;
// After the line failed (a device that went away), the next try waits this long.
constexpr std::chrono::seconds kRetryPause{1};

std::unique_ptr<grx::platform::SerialLine> OpenDevice(const SerialLineSpec& spec) {
  grx::platform::SerialPortSettings settings;
  settings.baud_rate = spec.baud_rate;
  grx::platform::SerialOpenResult opened = grx::platform::OpenSerialPort(spec.device, settings);
  if (!opened.line)
    throw std::runtime_error("cannot open the serial line " + spec.device + ": " +
                             std::system_category().message(opened.error));
  return std::move(opened.line);
}

std::shared_ptr<SerialEndpoint> MakeEndpoint(const SerialLineSpec& spec) {
  grx::LinkOptions options;
  options.timings = spec.timings;
  // Without a device the server makes a pty pair. The endpoint takes its master line and is named
  // by its slave path, and it keeps the pair itself, so the pair lives as long as the endpoint.
  if (!spec.device.empty()) return std::make_shared<SerialEndpoint>(OpenDevice(spec), spec.device, options);
  auto pty = std::make_unique<grx::platform::PtyPair>(grx::platform::PtyPair::Open());
  auto endpoint = std::make_shared<SerialEndpoint>(pty->TakeMasterLine(), pty->SlavePath(), options);
  endpoint->pty = std::move(pty);
  return endpoint;
}

}  // namespace

SerialListener::SerialListener(asio::io_context& io, const SerialLineSpec& spec, OnAccept on_accept, ServerLog& log)
    : io_(io), spec_(spec), on_accept_(std::move(on_accept)), log_(log), endpoint_(MakeEndpoint(spec)) {}

SerialListener::~SerialListener() { Stop(); }

void SerialListener::Start() { thread_ = std::thread([this] { Run(); }); }

void SerialListener::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SerialListener::Stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void SerialListener::Run() {
  grx::SerialLink& link = endpoint_->link;
  unsigned long long links = 0;
  while (!Stopping()) {
    // A false result with no line error is a slice without a connect request; only a line error is
    // logged and followed by a pause.
    if (!link.Accept(kWaitSliceMs)) {
      if (link.LineError() != 0) {
        log_.Info("serial line %s failed: %s", endpoint_->name.c_str(),
                  std::system_category().message(link.LineError()).c_str());
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kRetryPause, [this] { return stopping_; });
      }
      continue;
    }
    log_.Verbose("serial line %s: link %llu up", endpoint_->name.c_str(), ++links);
    live_->Add();
    on_accept_(std::make_unique<ThreadedByteStream>(io_, std::make_unique<SerialChannel>(endpoint_, spec_.write_timeout_ms),
                                                    [live = live_] { live->Done(); }));
    // The connection's worker has the link now; take it back once the connection is over.
    if (!AwaitConnectionEnd()) return;
  }
}

bool SerialListener::AwaitConnectionEnd() {
  // Polls in kWaitSliceMs slices. When the listener is stopping it gives false at once, and Run
  // returns while the worker still has the endpoint, which shared ownership keeps alive.
  while (!live_->WaitNone(std::chrono::milliseconds(kWaitSliceMs)))
    if (Stopping()) return false;
  return !Stopping();
}

}  // namespace qx
