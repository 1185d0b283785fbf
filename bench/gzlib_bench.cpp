// Compression of message bodies: CompressBuffer, which keeps one deflate stream per thread
// and resets it for every body, against a fresh deflate stream per body (set up, used, ended)
// with the same output rule, measured in the same run. A fresh stream allocates and touches
// about 256 KB of state each time; for the small bodies of most messages that dominates.
// Decompression is shown against zlib's one-shot uncompress for the wrapper's own cost.
//
// Output: the usual table, then one line per size with the ratio of the time to that of its
// baseline (below 1: faster than the baseline).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "coding/gzlib.h"

namespace {

// Fixed-width rows with changing numbers, like the table replies that make up most bodies.
std::vector<uint8_t> Body(std::size_t size) {
  std::vector<uint8_t> body;
  uint32_t seed = 12345;
  while (body.size() < size) {
    seed = seed * 1103515245u + 12345u;
    char row[96];
    const int n = std::snprintf(row, sizeof row, "TQBR    SBER%-8u%012u%09u%06u B 20240115%06u|",
                                (seed >> 20) % 97, seed % 100000000u, (seed >> 7) % 1000000u,
                                (seed >> 3) % 1000u, (seed >> 11) % 240000u);
    body.insert(body.end(), row, row + n);
  }
  body.resize(size);
  return body;
}

// What CompressBuffer did before it kept its stream: everything set up anew per body.
grx::ByteBlock CompressWithFreshStream(const std::vector<uint8_t>& input) {
  const std::size_t n = input.size();
  grx::ByteBlock output((n + n / 512 + 12 + 255) & ~std::size_t{255});
  z_stream stream{};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(n);
  stream.next_out = output.Data();
  stream.avail_out = static_cast<uInt>(output.Capacity());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();  // the room always suffices
  output.SetSize(stream.total_out);
  deflateEnd(&stream);
  return output;
}

void BM_FreshStreamCompress(benchmark::State& state) {
  const auto body = Body(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    grx::ByteBlock packed = CompressWithFreshStream(body);
    benchmark::DoNotOptimize(packed.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CompressBuffer(benchmark::State& state) {
  const auto body = Body(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    grx::ByteBlock packed = grx::CompressBuffer(body);
    benchmark::DoNotOptimize(packed.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibUncompress(benchmark::State& state) {
  const auto body = Body(static_cast<std::size_t>(state.range(0)));
  const grx::ByteBlock packed = grx::CompressBuffer(body);
  std::vector<uint8_t> plain(body.size());
  for (auto _ : state) {
    uLongf size = plain.size();
    uncompress(plain.data(), &size, packed.Data(), packed.Size());
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DecompressBuffer(benchmark::State& state) {
  const auto body = Body(static_cast<std::size_t>(state.range(0)));
  const grx::ByteBlock packed = grx::CompressBuffer(body);
  for (auto _ : state) {
    grx::ByteBlock plain = grx::DecompressBuffer(packed.Bytes(), static_cast<int32_t>(body.size()));
    benchmark::DoNotOptimize(plain.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FreshStreamCompress)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_CompressBuffer)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_ZlibUncompress)->Arg(1024)->Arg(16384)->Arg(262144);
BENCHMARK(BM_DecompressBuffer)->Arg(1024)->Arg(16384)->Arg(262144);

// Prints the table as usual and keeps each run's times for the ratios. CPU time is shown
// beside wall time because the machine is often shared with builds.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const std::string& own, const std::string& baseline,
                  const std::string& size) const {
    const auto a = times_.find(own + "/" + size);
    const auto b = times_.find(baseline + "/" + size);
    if (a == times_.end() || b == times_.end() || b->second.real <= 0 || b->second.cpu <= 0) return;
    std::printf(
        "%s/%s: %.2f us (cpu %.2f us) against %s %.2f us (cpu %.2f us): ratio %.3f (cpu %.3f)\n",
        own.c_str() + 3, size.c_str(), a->second.real / 1000.0, a->second.cpu / 1000.0,
        baseline.c_str() + 3, b->second.real / 1000.0, b->second.cpu / 1000.0,
        a->second.real / b->second.real, a->second.cpu / b->second.cpu);
  }

 private:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const char* size : {"1024", "16384", "262144"}) {
    reporter.PrintRatio("BM_CompressBuffer", "BM_FreshStreamCompress", size);
  }
  for (const char* size : {"1024", "16384", "262144"}) {
    reporter.PrintRatio("BM_DecompressBuffer", "BM_ZlibUncompress", size);
  }
  benchmark::Shutdown();
  return 0;
}
