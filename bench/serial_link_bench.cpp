// Payload throughput of the serial link over a pty pair, against the raw throughput of the
// same kind of pty pair measured in the same run. The link sends at most 2048 bytes per
// frame and waits for each frame's acknowledgement before the next (stop-and-wait), and it
// stuffs flag and escape bytes, so it cannot reach the raw figure; the share shows what the
// protocol costs on a line with no speed limit of its own. Payload bytes are random, so
// about 2 in 256 of them are stuffed.
//
// Output: bytes_per_second for each, and share_of_raw for the link (its rate divided by the
// raw rate of this run).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/pty.h"
#include "platform/serial_port.h"
#include "transport/comm_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> RandomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::vector<uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// The raw pty's bytes and seconds over all its runs so far, for the link's share.
double raw_bytes = 0;
double raw_seconds = 0;

// Counts what arrives on a line on its own thread, so the writer can wait for a total.
class Drain {
 public:
  explicit Drain(std::unique_ptr<grx::platform::SerialLine> line) : line_(std::move(line)) {
    worker_ = std::thread([this] {
      std::vector<uint8_t> buffer(65536);
      while (!stop_) {
        const auto got = line_->Read(buffer);
        if (got.count == 0) continue;
        std::lock_guard<std::mutex> guard(lock_);
        received_ += got.count;
        arrived_.notify_all();
      }
    });
  }
  ~Drain() {
    stop_ = true;
    worker_.join();
  }
  void WaitFor(uint64_t total) {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait(guard, [&] { return received_ >= total; });
  }

 private:
  std::unique_ptr<grx::platform::SerialLine> line_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable arrived_;
  uint64_t received_ = 0;
  std::thread worker_;
};

void BM_RawPty(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> payload = RandomBytes(size);
  grx::platform::PtyPair pty = grx::platform::PtyPair::Open();
  auto writer = pty.TakeMasterLine();
  grx::platform::SerialOpenResult port = grx::platform::OpenSerialPort(pty.SlavePath(), {});
  if (!port.line) {
    state.SkipWithError("cannot open the pty");
    return;
  }
  Drain reader(std::move(port.line));
  uint64_t total = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::span<const uint8_t> rest(payload);
    while (!rest.empty()) rest = rest.subspan(writer->Write(rest).count);
    total += size;
    reader.WaitFor(total);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  raw_bytes += static_cast<double>(total);
  raw_seconds += seconds;
}

void BM_SerialLink(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> payload = RandomBytes(size);
  grx::platform::PtyPair pty = grx::platform::PtyPair::Open();
  grx::TCommStream server(pty.TakeMasterLine(), "pty");
  std::thread serving([&server, size] {
    if (!server.Accept(10000)) return;
    std::vector<uint8_t> buffer(size);
    while (server.Read(buffer.data(), static_cast<int32_t>(size)) == static_cast<int32_t>(size)) {
    }
  });
  grx::TCommStream client(pty.SlavePath(), 115200, 0);
  if (!client.Connect()) {
    state.SkipWithError("the link did not come up");
    serving.join();
    return;
  }
  uint64_t total = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Write returns once every frame is acknowledged, i.e. delivered.
    if (client.Write(payload.data(), static_cast<int32_t>(size)) != static_cast<int32_t>(size)) {
      state.SkipWithError("a write failed");
      break;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    total += size;
  }
  client.Disconnect();
  serving.join();
  state.SetBytesProcessed(static_cast<int64_t>(total));
  if (raw_seconds > 0 && seconds > 0)
    state.counters["share_of_raw"] = (static_cast<double>(total) / seconds) / (raw_bytes / raw_seconds);
}

// The raw figure first: the link's share is taken against it.
BENCHMARK(BM_RawPty)->Arg(256 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialLink)->Arg(256 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
