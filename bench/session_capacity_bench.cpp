// How many logged-on sessions one qxserver process holds on this machine with their
// refreshes still answered. For each level, that many plain sessions connect and stay
// connected, each opens the clock table QXSYSTIME (which has news on every refresh), and then
// every session refreshes it five times while all of them are held: 16 client threads take
// the sessions in turn, one refresh each, pass after pass (after one pass that warms up). A level counts as held when every session connected and every refresh
// came back with its one row; its figure is the median and the 99th percentile of the
// refresh latency.
//
// Baseline: the same refresh with a single session, measured first in the same run.
//
// Output per level: sessions, answered (refreshes that came back, of five per session),
// refused (sessions that could not connect or open the table), median_us and p99_us of
// the refresh, connect_s (seconds for all the logons); at the end one line with the highest
// level held and its median next to the baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "grxlink.h"
#include "support/bench_server.h"
#include "support/fd_limit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClientThreads = 16;
constexpr int kPasses = 5;

struct Level {
  int sessions = 0;
  bool held = false;  // every session connected and every refresh of every pass was answered
  double median_us = 0;
  double p99_us = 0;
};
std::vector<Level> levels;

// One refresh of the clock table: its latency in microseconds, or a negative value when it
// was not answered with the clock's row.
double TimedRefresh(int32_t handle, int32_t table) {
  const auto begin = Clock::now();
  if (GRXAddTable(handle, table, 7) != 0) return -1;
  void* result = nullptr;
  if (GRXRefresh(handle, &result) != 0) return -1;
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
  int32_t count = 0;
  std::memcpy(&count, result, 4);
  return count > 4 ? us : -1;  // more than the table count alone: the clock's block came
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

void BM_HeldSessions(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const std::string params = grx::bench::PlainParams();
  for (auto _ : state) {
    std::vector<int32_t> handles(static_cast<std::size_t>(sessions), -1);
    std::vector<int32_t> tables(static_cast<std::size_t>(sessions), -1);
    std::vector<double> latencies(static_cast<std::size_t>(sessions) * kPasses, -1);
    std::atomic<int> next{0};
    std::atomic<int> refused{0};
    // Every session connects and opens the clock; none disconnects before all refreshed.
    const auto connect_begin = Clock::now();
    {
      std::vector<std::thread> threads;
      for (int t = 0; t < kClientThreads; ++t) threads.emplace_back([&] {
        for (int i; (i = next++) < sessions;) {
          char message[256] = {};
          const int32_t handle = GRXConnect(params.c_str(), message);
          handles[static_cast<std::size_t>(i)] = handle;
          void* result = nullptr;
          if (handle < 0 || (tables[static_cast<std::size_t>(i)] = GRXOpenTable(handle, "QXSYSTIME", nullptr, 0, &result)) < 0)
            ++refused;
        }
      });
      for (std::thread& t : threads) t.join();
    }
    const double connect_s = std::chrono::duration<double>(Clock::now() - connect_begin).count();
    // The same 16 threads make every pass; a barrier keeps the passes apart. A first pass,
    // not counted, warms the connections and the threads (and their stacks) up.
    {
      std::vector<std::atomic<int>> next_of_pass(kPasses + 1);
      std::barrier pass_done(kClientThreads);
      std::vector<std::thread> threads;
      for (int t = 0; t < kClientThreads; ++t) threads.emplace_back([&] {
        for (int pass = -1; pass < kPasses; ++pass) {
          for (int i; (i = next_of_pass[static_cast<std::size_t>(pass + 1)]++) < sessions;) {
            const auto at = static_cast<std::size_t>(i);
            if (tables[at] < 0) continue;
            const double us = TimedRefresh(handles[at], tables[at]);
            if (pass >= 0) latencies[static_cast<std::size_t>(pass) * static_cast<std::size_t>(sessions) + at] = us;
          }
          pass_done.arrive_and_wait();
        }
      });
      for (std::thread& t : threads) t.join();
    }
    for (const int32_t handle : handles)
      if (handle >= 0) GRXDisconnect(handle);

    std::vector<double> answered;
    for (const double us : latencies)
      if (us >= 0) answered.push_back(us);
    Level level{sessions, refused == 0 && answered.size() == latencies.size(), Percentile(answered, 0.5),
                Percentile(answered, 0.99)};
    levels.push_back(level);
    state.SetIterationTime(level.median_us / 1e6);
    state.counters["sessions"] = sessions;
    state.counters["answered"] = static_cast<double>(answered.size());
    state.counters["refused"] = refused.load();
    state.counters["median_us"] = level.median_us;
    state.counters["p99_us"] = level.p99_us;
    state.counters["connect_s"] = connect_s;
  }
}

// The single session first: it is the baseline of the others.
BENCHMARK(BM_HeldSessions)
    ->Arg(1)->Arg(100)->Arg(250)->Arg(500)->Arg(750)->Arg(1000)->Arg(1500)->Arg(2000)->Arg(3000)->Arg(4000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const grx::bench::FileLimit limit = grx::bench::RaiseFileLimit();
  std::printf("open-file limit: %llu (hard %llu)\n", static_cast<unsigned long long>(limit.soft),
              static_cast<unsigned long long>(limit.hard));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const Level* baseline = nullptr;
  const Level* held = nullptr;
  for (const Level& level : levels) {
    if (level.sessions == 1) baseline = &level;
    if (level.held && (held == nullptr || level.sessions > held->sessions)) held = &level;
  }
  if (held != nullptr && baseline != nullptr)
    std::printf("highest level held: %d sessions, every refresh answered, median %.0f us (p99 %.0f us); "
                "one session alone: median %.0f us\n",
                held->sessions, held->median_us, held->p99_us, baseline->median_us);
  else
    std::printf("no level was held\n");
  return 0;
}
