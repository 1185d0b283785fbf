// What the secure channel adds to a round trip, against sessions without it measured in the
// same run, with a qxserver running in this process on loopback:
//   - a refresh of the clock table (a small request and a small reply): plain TCP without and
//     with the server's certificate (each body encrypted and signed as a message for the
//     other side's certificate, in both directions), and the access point without and with a
//     secure connection (each body sealed through the connection);
//   - a transaction (a withdrawal that the server rejects, so that nothing grows): the same
//     four sessions; with a profile it is also signed (a detached signature on plain TCP, a
//     signed message on the access point) and the server verifies the signature.
// Everything is measured through the client library's exports, the server's work included.
//
// Output: the usual table (five repetitions each, aggregates), then per kind of session, from
// the medians, the added cost of encryption (a refresh with the profile less one without) and
// of signing (a transaction with the profile less one without, less the cost of encryption).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/market_setup.h"
#include "app/server.h"
#include "grxlink.h"
#include "security/password_hash.h"
#include "testing/temp_dir.h"

namespace {

using grx::testing::ScopedEnv;
using grx::testing::TempDir;

const char* const kPassword = "bench-password";

void Tool(const std::string& arguments) {
  const std::string command = std::string("'") + ZPKI_TOOL + "' " + arguments + " > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Keys, profiles, the library's environment and a server, once for the whole run.
class Bench {
 public:
  Bench()
      : library_("ZPKI_LIBRARY", ZPKI1_LIBRARY),
        registry_("GRXLINK_REGISTRY", dir_.File("registry.ini")),
        logs_("GRXLINK_LOG_DIR", dir_.Path()),
        clock_("GRXLINK_CLOCK_READONLY", "1") {
    const std::string d = dir_.Path();
    Tool("issuer create --dir " + d + "/issuer --name 'Bench Issuer'");
    Tool("issue --issuer " + d + "/issuer --type user --name user --out " + d + "/user --days 2");
    Tool("issue --issuer " + d + "/issuer --type server --name server --out " + d + "/server --days 2");
    Tool("profile create --dir " + d + "/p/server --key " + d + "/server.key --cert " + d + "/server.pem --add " + d +
         "/issuer/issuer.pem --add " + d + "/user.pem --register server --registry " + dir_.File("registry.ini"));
    Tool("profile create --dir " + d + "/p/user --key " + d + "/user.key --cert " + d + "/user.pem --add " + d +
         "/issuer/issuer.pem --add " + d + "/server.pem --register user --registry " + dir_.File("registry.ini"));

    auto market = qx::LoadServerMarket("", "");
    qx::ApplyPasswordLines(*market, std::string("TRADER1 ") + qx::HashPassword(kPassword, 1000) + "\n");
    qx::ServerOptions options;
    options.listeners = {{qx::ListenerKind::kPlain, "127.0.0.1", 0}, {qx::ListenerKind::kAccessPoint, "127.0.0.1", 0}};
    options.profile = "server";
    log_file_ = std::tmpfile();
    log_ = std::make_unique<qx::ServerLog>(log_file_ ? log_file_ : stderr, false);
    server_ = std::make_unique<qx::Server>(market, options, *log_);
    server_->Start();
    for (const qx::BoundListener& l : server_->Listeners())
      (l.kind == qx::ListenerKind::kPlain ? plain_port_ : ap_port_) = l.port;
  }
  ~Bench() {
    server_->Stop();
    if (log_file_) std::fclose(log_file_);
  }

  // Parameters of a session of the kind (0 plain, 1 access point), with the profile or without.
  std::string Params(int kind, bool secure) const {
    if (kind == 0)
      return "HOST=127.0.0.1:" + std::to_string(plain_port_) + "\nSERVICE=qx\nSYNCTIME=0\n" +
             (secure ? "PROFILENAME=user\nSERVERCERT=server\n" : "");
    return "HOST=127.0.0.1:" + std::to_string(ap_port_) + "\nSERVER=qx\nUSERID=TRADER1\nPASSWORD=" + kPassword +
           "\nSYNCTIME=0\n" + (secure ? "PROFILENAME=user\n" : "");
  }

 private:
  TempDir dir_;
  ScopedEnv library_, registry_, logs_, clock_;
  std::FILE* log_file_ = nullptr;
  std::unique_ptr<qx::ServerLog> log_;
  std::unique_ptr<qx::Server> server_;
  uint16_t plain_port_ = 0;
  uint16_t ap_port_ = 0;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

class Session {
 public:
  explicit Session(const std::string& params) {
    char message[256] = {};
    handle_ = GRXConnect(params.c_str(), message);
    if (handle_ < 0) throw std::runtime_error(std::string("GRXConnect: ") + message);
  }
  ~Session() { GRXDisconnect(handle_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  int32_t Handle() const { return handle_; }

 private:
  int32_t handle_ = -1;
};

// range(0): 0 plain TCP, 1 access point; range(1): 1 with the profile.
void BM_Refresh(benchmark::State& state) {
  Session s(Shared().Params(static_cast<int>(state.range(0)), state.range(1) != 0));
  void* result = nullptr;
  const int32_t table = GRXOpenTable(s.Handle(), "SYSTIME", "", 1, &result);
  if (table < 0) return state.SkipWithError("cannot open SYSTIME");
  for (auto _ : state) {
    GRXAddTable(s.Handle(), table, 1);
    if (GRXRefresh(s.Handle(), &result) != 0) return state.SkipWithError("refresh failed");
    benchmark::DoNotOptimize(result);
  }
}

void BM_Transaction(benchmark::State& state) {
  Session s(Shared().Params(static_cast<int>(state.range(0)), state.range(1) != 0));
  char message[256];
  for (auto _ : state) {
    // No such order: rejected (-18) after the whole way, signature check included.
    if (GRXExecTrans(s.Handle(), "WITHDRAW", "9999999999", message) != -18)
      return state.SkipWithError(message);
  }
}

// Repeated, and the medians compared: the machine is shared, and the differences are small
// beside the plain-TCP round trips.
BENCHMARK(BM_Refresh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"ap", "secure"})
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Transaction)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"ap", "secure"})
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints the table and keeps each benchmark's median time per round trip for the differences.
class CostReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        times_[run.run_name.str()] = run.GetAdjustedRealTime() / 1000.0;  // microseconds
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintCosts() const {
    for (int ap = 0; ap <= 1; ++ap) {
      const std::string suffix = "/ap:" + std::to_string(ap) + "/secure:";
      const double refresh = Time("BM_Refresh" + suffix + "0/repeats:5/real_time");
      const double refresh_secure = Time("BM_Refresh" + suffix + "1/repeats:5/real_time");
      const double trans = Time("BM_Transaction" + suffix + "0/repeats:5/real_time");
      const double trans_secure = Time("BM_Transaction" + suffix + "1/repeats:5/real_time");
      if (refresh <= 0 || refresh_secure <= 0 || trans <= 0 || trans_secure <= 0) continue;
      const double encryption = refresh_secure - refresh;
      std::printf("%s: encryption adds %.1f us per round trip (refresh %.1f us against %.1f us unencrypted); "
                  "signing a transaction adds %.1f us more (transaction %.1f us against %.1f us unencrypted and "
                  "unsigned)\n",
                  ap ? "access point, secure connection" : "plain TCP, server certificate", encryption, refresh_secure,
                  refresh, trans_secure - trans - encryption, trans_secure, trans);
    }
  }

 private:
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Shared();  // keys and server before the first timing
  CostReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintCosts();
  benchmark::Shutdown();
  return 0;
}
