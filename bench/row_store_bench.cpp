// Row store of the client's table windows against a std::map baseline doing the same work:
// 1,000,000 keyed rows arriving in random key order, then 100,000 partial updates, decoded
// from the same table blocks. The target is at most three times the baseline's time while
// keeping what the map cannot give: row i by display position. A second benchmark shows
// that replacing one order-book group costs the same in a small and in a large book.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "model/block_reader.h"
#include "model/row_list.h"
#include "model/vorna_iface.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kUpdates = 100'000;
constexpr int kRowsPerBlock = 1'000;

void PutInt(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
}
void PutText(std::string& out, std::string_view text) {
  PutInt(out, static_cast<int32_t>(text.size()));
  out.append(text);
}

struct Field {
  const char* name;
  int size;
  int type;
  int attrs;
};

std::string TableDescription(const char* name, int flags, const std::vector<Field>& fields) {
  std::string out;
  PutText(out, "BENCH");
  PutText(out, "");
  PutInt(out, 0);  // enumerated types
  PutInt(out, 1);  // tables
  PutText(out, name);
  PutText(out, "");
  PutInt(out, flags);
  PutInt(out, 0);  // input fields
  PutInt(out, static_cast<int32_t>(fields.size()));
  for (const Field& f : fields) {
    PutText(out, f.name);
    PutText(out, "");
    PutInt(out, f.size);
    PutInt(out, f.type);
    PutInt(out, f.attrs);
    PutText(out, "");
  }
  PutInt(out, 0);  // transactions
  return out;
}

// ORDERNO(12, key) SECBOARD(4) SECCODE(12) PRICE(9) QTY(10) STATUS(1): 48 bytes a row.
const std::vector<Field> kOrderFields = {{"ORDERNO", 12, 0, 1}, {"SECBOARD", 4, 0, 0}, {"SECCODE", 12, 0, 2},
                                         {"PRICE", 9, 3, 0},    {"QTY", 10, 1, 0},     {"STATUS", 1, 0, 0}};

std::string Digits(uint64_t value, int width) {
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  return text;
}

// Table blocks of kRowsPerBlock rows each.
struct Workload {
  std::vector<std::string> insert_blocks;  // full rows, keys in random order
  std::vector<std::string> update_blocks;  // ORDERNO, QTY and STATUS of random existing rows
};

const Workload& OrdersWorkload() {
  static const Workload workload = [] {
    std::mt19937_64 random(20240501);
    std::vector<uint64_t> keys(kRows);
    std::iota(keys.begin(), keys.end(), uint64_t{1});
    std::shuffle(keys.begin(), keys.end(), random);
    Workload w;
    std::string block;
    const auto flush = [&block](std::vector<std::string>& blocks, int rows) {
      std::string header;
      PutInt(header, 1);
      PutInt(header, rows);
      blocks.push_back(header + block);
      block.clear();
    };
    for (int i = 0; i < kRows; ++i) {
      const std::string values = Digits(keys[static_cast<std::size_t>(i)] * 7919, 12) + "TQBR" + "SEC" + Digits(random() % 500, 9) +
                                 Digits(random() % 1'000'000, 9) + Digits(random() % 100'000, 10) + "O";
      block.push_back('\0');
      PutInt(block, static_cast<int32_t>(values.size()));
      block += values;
      if ((i + 1) % kRowsPerBlock == 0) flush(w.insert_blocks, kRowsPerBlock);
    }
    for (int i = 0; i < kUpdates; ++i) {
      const std::string values = Digits(keys[random() % kRows] * 7919, 12) + Digits(random() % 100'000, 10) + "M";
      block.push_back('\3');
      PutInt(block, static_cast<int32_t>(values.size()));
      block += std::string("\0\4\5", 3) + values;
      if ((i + 1) % kRowsPerBlock == 0) flush(w.update_blocks, kRowsPerBlock);
    }
    return w;
  }();
  return workload;
}

void BM_RowStore(benchmark::State& state) {
  const Workload& w = OrdersWorkload();
  const auto iface = qx::ReadInterface(TableDescription("ORDERS", 1, kOrderFields));
  const qx::TVornaMessage& table = iface->Tables().Items(0);
  std::size_t checksum = 0;
  for (auto _ : state) {
    qx::TRowList rows(table, nullptr);
    for (const auto* blocks : {&w.insert_blocks, &w.update_blocks}) {
      for (const std::string& block : *blocks) {
        qx::TBlockReader reader(block, "bench");
        rows.ApplyBlock(reader);
      }
    }
    // What the table window does with the result: rows by display position.
    checksum += rows.Count() + rows.Value(rows.Count() / 2, 4).size();
    state.PauseTiming();
    { qx::TRowList gone = std::move(rows); }  // freeing is not part of the work
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["rows"] = static_cast<double>(kRows);
}

// The baseline: the same blocks decoded and merged into a std::map from key to record, with
// no bounds checks and no display positions.
void BM_StdMapBaseline(benchmark::State& state) {
  const Workload& w = OrdersWorkload();
  const std::vector<int> offsets = {0, 12, 16, 28, 37, 47};
  const std::vector<int> sizes = {12, 4, 12, 9, 10, 1};
  constexpr std::size_t kRecordSize = 48;
  std::size_t checksum = 0;
  for (auto _ : state) {
    auto rows = std::make_unique<std::map<std::string, std::string>>();
    for (const auto* blocks : {&w.insert_blocks, &w.update_blocks}) {
      for (const std::string& block : *blocks) {
        const char* p = block.data() + 4;
        int32_t count = 0;
        std::memcpy(&count, p, 4);
        p += 4;
        for (int32_t r = 0; r < count; ++r) {
          const auto n = static_cast<uint8_t>(*p);
          int32_t length = 0;
          std::memcpy(&length, p + 1, 4);
          const char* numbers = p + 5;
          const char* values = numbers + n;
          std::string key;
          const int listed = n == 0 ? 6 : n;
          int at = 0;
          for (int i = 0; i < listed; ++i) {
            const int field = n == 0 ? i : numbers[i];
            if (field == 0) key.assign(values + at, static_cast<std::size_t>(sizes[static_cast<std::size_t>(field)]));
            at += sizes[static_cast<std::size_t>(field)];
          }
          auto [it, created] = rows->try_emplace(std::move(key));
          if (created) it->second.assign(kRecordSize, ' ');
          at = 0;
          for (int i = 0; i < listed; ++i) {
            const auto field = static_cast<std::size_t>(n == 0 ? i : numbers[i]);
            std::memcpy(it->second.data() + offsets[field], values + at, static_cast<std::size_t>(sizes[field]));
            at += sizes[field];
          }
          p = values + length;
        }
      }
    }
    checksum += rows->size();
    state.PauseTiming();
    rows.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["rows"] = static_cast<double>(kRows);
}

// An order book of `groups` securities with 20 quotes each; every iteration replaces the
// quotes of one security. The cost should not grow with the number of securities.
void BM_OrderBookGroupReplace(benchmark::State& state) {
  const auto groups = static_cast<int>(state.range(0));
  constexpr int kQuotes = 20;
  const std::vector<Field> fields = {{"SECBOARD", 4, 0, 1}, {"SECCODE", 12, 0, 3}, {"PRICE", 9, 3, 1}, {"QTY", 10, 1, 0}};
  const auto iface = qx::ReadInterface(TableDescription("ORDERBOOK", 3, fields));
  qx::TRowList rows(iface->Tables().Items(0), nullptr);
  const auto group_block = [&](int group, int price_base) {
    std::string body;
    for (int q = 0; q < kQuotes; ++q) {
      const std::string values = "TQBR" + Digits(static_cast<uint64_t>(group), 12) + Digits(static_cast<uint64_t>(price_base + q), 9) + Digits(100, 10);
      body.push_back('\0');
      PutInt(body, static_cast<int32_t>(values.size()));
      body += values;
    }
    std::string block;
    PutInt(block, 1);
    PutInt(block, kQuotes);
    return block + body;
  };
  for (int g = 0; g < groups; ++g) {
    const std::string block = group_block(g, 1000);
    qx::TBlockReader reader(block, "bench");
    rows.ApplyBlock(reader);
  }
  std::vector<std::string> refreshes;
  for (int i = 0; i < 64; ++i) refreshes.push_back(group_block((i * 7919) % groups, 2000 + i));
  std::size_t next = 0;
  for (auto _ : state) {
    qx::TBlockReader reader(refreshes[next++ % refreshes.size()], "bench");
    rows.ApplyBlock(reader);
  }
  if (rows.Count() != static_cast<std::size_t>(groups * kQuotes)) state.SkipWithError("group replacement lost rows");
  state.counters["rows"] = static_cast<double>(rows.Count());
}

BENCHMARK(BM_RowStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StdMapBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OrderBookGroupReplace)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// Prints the ratio of the row store to its baseline after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (name.rfind("BM_RowStore", 0) == 0) row_store_ = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      if (name.rfind("BM_StdMapBaseline", 0) == 0) baseline_ = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (row_store_.real <= 0 || baseline_.real <= 0) return;
    // CPU time too: on a shared machine the wall clock also counts other programs.
    std::printf("row store %.0f ms (CPU %.0f ms), std::map baseline %.0f ms (CPU %.0f ms): "
                "%.2f times the baseline (CPU %.2f); target: at most 3\n",
                row_store_.real, row_store_.cpu, baseline_.real, baseline_.cpu, row_store_.real / baseline_.real,
                row_store_.cpu / baseline_.cpu);
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  Times row_store_;
  Times baseline_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
