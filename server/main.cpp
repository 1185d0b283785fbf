// qxserver: the demo trading server. See docs/qxserver.md.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/market_setup.h"
#include "app/server.h"
#include "os/process_signals.h"
#include "platform/win1251.h"
#include "security/password_hash.h"

int main(int argc, char** argv) {
  // Made first, before the command line is parsed, and waited on only once the server has started.
  qx::ShutdownSignals signals;
  qx::CommandLine options;
  try {
    // The program name is dropped. A parse error prints the reason and exits with 2.
    options = qx::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qxserver: %s\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(qx::HelpText().c_str(), stdout);
    return 0;
  }
  // Hash mode reads the password from standard input, prints the user and the hash on one line,
  // and exits without loading a market. An iteration count of 0 means the default.
  if (options.hash_password_user) {
    std::string password;
    if (!qx::ReadSecretLine(password) || password.empty()) {
      std::fprintf(stderr, "qxserver: no password on standard input\n");
      return 2;
    }
    const uint32_t iterations = options.hash_iterations ? options.hash_iterations : qx::kDefaultPasswordIterations;
    const std::string hash = qx::HashPassword(password, iterations);
    // The local copy of the password is overwritten with zeros once the hash is made.
    std::fill(password.begin(), password.end(), '\0');
    std::printf("%s %s\n", options.hash_password_user->c_str(), hash.c_str());
    return 0;
  }

  // Any exception from loading, starting or stopping the server ends with exit code 1.
  qx::ServerLog log(stderr, options.verbose);
  try {
    auto market = qx::LoadServerMarket(options.market_file, options.passwords_file);
    log.Info("market %s loaded", market->Definition().name.c_str());
    qx::Server server(market, options.server, log);
    server.Start();
    // A listener that has a where text is printed by it; otherwise it is printed by kind, address
    // and port.
    for (const qx::BoundListener& l : server.Listeners()) {
      if (!l.where.empty())
        std::printf("qxserver: listening %s\n", l.where.c_str());
      else
        std::printf("qxserver: listening %s %s:%u\n", qx::ListenerKindName(l.kind), l.address.c_str(), unsigned{l.port});
    }
    // Flushed so the listening lines reach a pipe or file before the wait blocks.
    std::fflush(stdout);
    const int signal = signals.WaitForShutdown();
    log.Info("signal %d: stopping", signal);
    server.Stop();
  } catch (const std::exception& e) {
    // Market texts are Windows-1251; the operator's terminal is not.
    std::fprintf(stderr, "qxserver: %s\n", grx::text::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  // Exit codes: 0 after a normal stop, 1 on a server failure, 2 on a bad command line or a missing
  // password.
  std::printf("qxserver: stopped\n");
  return 0;
}
