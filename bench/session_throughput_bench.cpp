// Transactions per second through the client library with 1, 8 and 64 sessions at once, each
// on its own thread, against a qxserver process on loopback; and, as the baseline, the bare
// round trip of the same sessions in the same run.
//
// The transaction: a limit ORDER of one lot at the middle of the spread, sessions alternating
// buy and sell, spread over the four tradable securities of the demo market by session index.
// A buy rests as the best bid and the next sell of that security trades with it, so the books
// stay as they were and the server's engine does the full work of an order and a trade (the
// ORDERS, TRADES, ORDERBOOK and SECURITIES journals), not only the placing.
//
// The baseline: a refresh of the BOARDS table, which never changes. It is the smallest
// request that still passes the whole path (the library's request builder, framing, socket,
// the server's dispatch and journal look-up, and the reply back): 12 bytes out, an empty
// block back. What an ORDER costs beyond that is the transaction's own price.
//
// Output: items_per_second (calls per second, all sessions together) for each; for the
// transactions also share_of_round_trip, their rate divided by the baseline rate with as many
// sessions, measured earlier in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "grxlink.h"
#include "support/bench_server.h"
#include "support/fd_limit.h"
#include "support/session_crew.h"

namespace {

using grx::bench::SessionCrew;

// Calls per round, all sessions together; each session makes its share.
constexpr int kCallsPerRound = 1024;

struct Security {
  const char* board;
  const char* code;
  int64_t middle;  // between the seeded best bid and offer, in the smallest unit
};
constexpr Security kSecurities[] = {
    {"PEQB", "REESR", 4530}, {"PEQB", "VOLGA", 12345}, {"PEQB", "URALM", 854}, {"PBND", "OBL001", 9985}};

std::map<int, double> round_trip_rate;  // sessions -> calls per second

// Runs rounds for the benchmark's iterations; gives the calls per second over all of them
// (0 when something failed, which the benchmark then reports).
double Measure(benchmark::State& state, SessionCrew& crew, const SessionCrew::Call& call, int sessions) {
  if (!crew.Error().empty()) {
    state.SkipWithError(crew.Error().c_str());
    return 0;
  }
  const int calls = kCallsPerRound / sessions;
  int64_t total = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double round = crew.Round(call, calls);
    if (round < 0) {
      state.SkipWithError("a call failed");
      return 0;
    }
    state.SetIterationTime(round);
    seconds += round;
    total += static_cast<int64_t>(calls) * sessions;
  }
  state.SetItemsProcessed(total);
  state.counters["sessions"] = sessions;
  return seconds > 0 ? static_cast<double>(total) / seconds : 0;
}

void BM_RoundTrip(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  std::vector<int32_t> boards(static_cast<std::size_t>(sessions), -1);  // table handle per session
  SessionCrew crew(sessions, grx::bench::PlainParams(), [&boards](int index, int32_t handle) {
    void* result = nullptr;
    boards[static_cast<std::size_t>(index)] = GRXOpenTable(handle, "BOARDS", nullptr, 1, &result);
    return boards[static_cast<std::size_t>(index)] >= 0;
  });
  const SessionCrew::Call call = [&boards](int index, int32_t handle, int) {
    void* result = nullptr;
    if (GRXAddTable(handle, boards[static_cast<std::size_t>(index)], 1) != 0) return false;
    if (GRXRefresh(handle, &result) != 0) return false;
    int32_t count = -1;
    std::memcpy(&count, result, 4);
    return count == 4;  // a table count of 0: no news
  };
  round_trip_rate[sessions] = Measure(state, crew, call, sessions);
}

void BM_Transaction(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  SessionCrew crew(sessions, grx::bench::PlainParams(), nullptr);
  // Each session's orders: buy, sell, buy, ... of its security, prepared once.
  std::vector<std::string> buys, sells;
  for (int i = 0; i < sessions; ++i) {
    const Security& s = kSecurities[static_cast<std::size_t>(i) % std::size(kSecurities)];
    buys.push_back(grx::bench::LimitOrder(s.board, s.code, 'B', s.middle));
    sells.push_back(grx::bench::LimitOrder(s.board, s.code, 'S', s.middle));
  }
  const SessionCrew::Call call = [&](int index, int32_t handle, int number) {
    const std::string& order = (number % 2 == 0 ? buys : sells)[static_cast<std::size_t>(index)];
    char message[256];
    return GRXExecTrans(handle, "ORDER", order.c_str(), message) == 0;
  };
  const double rate = Measure(state, crew, call, sessions);
  const auto baseline = round_trip_rate.find(sessions);
  if (rate > 0 && baseline != round_trip_rate.end() && baseline->second > 0)
    state.counters["share_of_round_trip"] = rate / baseline->second;
}

// The baselines first: the transactions' shares are taken against them.
BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transaction)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const grx::bench::FileLimit limit = grx::bench::RaiseFileLimit();
  std::printf("open-file limit: %llu (hard %llu)\n", static_cast<unsigned long long>(limit.soft),
              static_cast<unsigned long long>(limit.hard));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
