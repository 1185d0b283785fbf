/*
 * Turns the server's argument list into a CommandLine and holds the operator's help text.
 * ParseCommandLine walks the arguments once; an option that takes a value reads the next argument
 * through a small helper, and numbers go through Number, which enforces each option's ceiling. Two
 * steps wait until the loop ends: the --baud rate is applied to the --serial devices, and when no
 * listener, pipe or serial line was asked for, the two local TCP listeners are added. Every bad
 * argument becomes a std::invalid_argument whose text is meant for the operator.
 */
#include "app/command_line.h"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "security/password_hash.h"
#include "transport/pipe_path.h"

namespace qx {

namespace {

// Accepts only plain decimal digits covering the whole text. A sign, a space or trailing text
// fails, and so does a value past max or past uint64_t. For example, "70000" for a port fails
// against 65535, and "12x" fails the end check.
uint64_t Number(const std::string& option, const std::string& text, uint64_t max) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max)
    throw std::invalid_argument(option + ": \"" + text + "\" is not a number up to " + std::to_string(max));
  return value;
}

ListenSpec Endpoint(const std::string& option, const std::string& text, ListenerKind kind) {
  ListenSpec spec;
  spec.kind = kind;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    spec.port = static_cast<uint16_t>(Number(option, text, 65535));
  } else {
    if (colon > 0) spec.host = text.substr(0, colon);
    if (spec.host == "localhost") spec.host = "127.0.0.1";
    spec.port = static_cast<uint16_t>(Number(option, text.substr(colon + 1), 65535));
  }
  return spec;
}

}  // namespace

// Every element must be an option or an option's value, so the caller leaves out the program name;
// otherwise the name would be thrown back as an unknown option.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  // The rate is kept aside until the loop ends, so "--baud 9600 --serial D" and "--serial D --baud
  // 9600" give the same result.
  std::optional<int32_t> baud_rate;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i forward past the value so the loop does not read it again as an option. An option
    // given as the last argument throws.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      c.help = true;
    } else if (a == "--listen") {
      c.server.listeners.push_back(Endpoint(a, value(), ListenerKind::kPlain));
    } else if (a == "--ap-listen") {
      c.server.listeners.push_back(Endpoint(a, value(), ListenerKind::kAccessPoint));
    } else if (a == "--pipe") {
      const std::string& name = value();
      // A nonzero result rejects the name.
      if (grx::CheckPipeAddress(".", name) != 0)
        throw std::invalid_argument("--pipe: \"" + name + "\" is not a pipe name (a plain name: no slashes, not . or ..)");
      c.server.pipes.push_back(name);
    } else if (a == "--serial") {
      SerialLineSpec spec;
      spec.device = value();
      if (spec.device.empty()) throw std::invalid_argument("--serial needs a device path");
      c.server.serial_lines.push_back(spec);
    } else if (a == "--serial-pty") {
      // An empty device marks a pseudo-terminal for the server to make. --serial refuses an empty
      // path so that this meaning stays reserved.
      c.server.serial_lines.push_back(SerialLineSpec{});
    } else if (a == "--baud") {
      baud_rate = static_cast<int32_t>(Number(a, value(), 4000000));
      // Number has already capped the rate at 4000000; this check rejects 0.
      if (*baud_rate < 1) throw std::invalid_argument("--baud: at least 1");
    } else if (a == "--market") {
      c.market_file = value();
    } else if (a == "--passwords") {
      c.passwords_file = value();
    } else if (a == "--data") {
      c.server.dispatch.data_root = value();
    } else if (a == "--threads") {
      c.server.threads = static_cast<int>(Number(a, value(), 64));
      // Values range from 1 to 64, and 0 is rejected here.
      if (c.server.threads < 1) throw std::invalid_argument("--threads: at least 1");
    } else if (a == "--simulate") {
      const std::string& text = value();
      double rate = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
      // Accepts only a decimal number that covers the whole text, is above 0 and is at most
      // 100000. A negative rate, a zero rate or trailing text is rejected.
      if (error != std::errc() || end != text.data() + text.size() || rate <= 0 || rate > 100000)
        throw std::invalid_argument("--simulate: orders per second, above 0 and up to 100000");
      c.server.simulate_rate = rate;
    } else if (a == "--delay-ms") {
      // The ceiling is 600000 ms, which is ten minutes per reply.
      c.server.connection.delay_ms = static_cast<uint32_t>(Number(a, value(), 600000));
    } else if (a == "--drop-after") {
      c.server.dispatch.drop_after = Number(a, value(), UINT32_MAX);
    } else if (a == "--drop-reply") {
      c.server.dispatch.drop_reply = Number(a, value(), UINT32_MAX);
    } else if (a == "--refuse-relogon") {
      c.server.dispatch.refuse_relogon = true;
    } else if (a == "--corrupt-compressed") {
      c.server.connection.corrupt_compressed = true;
    } else if (a == "--linger") {
      // The ceiling is 604800 seconds, which is one week.
      c.server.linger = std::chrono::seconds(Number(a, value(), 86400 * 7));
    } else if (a == "--profile") {
      c.server.profile = value();
    } else if (a == "--verbose") {
      c.verbose = true;
    } else if (a == "--hash-password") {
      c.hash_password_user = value();
    } else if (a == "--iterations") {
      // If this option is never given, hash_iterations stays 0, which means the default.
      c.hash_iterations = static_cast<uint32_t>(Number(a, value(), 10000000));
    } else {
      throw std::invalid_argument("unknown option " + a + " (see --help)");
    }
  }
  // Only --serial devices take the rate. Pseudo-terminal specs, which have an empty device, keep
  // their own.
  for (SerialLineSpec& spec : c.server.serial_lines)
    if (baud_rate && !spec.device.empty()) spec.baud_rate = *baud_rate;
  // Defaults apply only when no endpoint of any kind was given. For example, "--pipe q1" alone
  // serves that pipe with no TCP listener.
  if (c.server.listeners.empty() && c.server.pipes.empty() && c.server.serial_lines.empty()) {
    c.server.listeners.push_back(ListenSpec{ListenerKind::kPlain, "127.0.0.1", kDefaultPlainPort});
    c.server.listeners.push_back(ListenSpec{ListenerKind::kAccessPoint, "127.0.0.1", kDefaultAccessPointPort});
  }
  return c;
}

// The default iteration count is spliced in from kDefaultPasswordIterations, so the text follows
// that constant.
std::string HelpText() {
  return "qxserver: the demo trading server\n"
         "\n"
         "Usage: qxserver [options]\n"
         "\n"
         "Listeners (any number; without any: --listen 127.0.0.1:7001 --ap-listen 127.0.0.1:7002):\n"
         "  --listen HOST:PORT      plain TCP sessions (no identity)\n"
         "  --ap-listen HOST:PORT   access-point sessions (USERID and PASSWORD in the logon text)\n"
         "                          Port 0 lets the system choose; each listener prints\n"
         "                          \"qxserver: listening tcp|ap ADDRESS:PORT\" once it listens.\n"
         "  --pipe NAME             sessions over the named pipe \\\\.\\pipe\\NAME (HOST=. PIPE=NAME), the\n"
         "                          Unix socket NAME in $GRXLINK_PIPE_DIR, else $XDG_RUNTIME_DIR/grxpipe,\n"
         "                          else /tmp/grxpipe-UID; several clients at once\n"
         "  --serial DEVICE         sessions over a serial line (one client at a time)\n"
         "  --baud RATE             line speed of the --serial devices (default 115200)\n"
         "  --serial-pty            sessions over a pseudo-terminal the server makes; clients open the\n"
         "                          printed slave device: \"qxserver: listening serial /dev/pts/N\"\n"
         "Market and files:\n"
         "  --market FILE           market file (JSON); default: the built-in demo market\n"
         "  --passwords FILE        lines \"USERID HASH\" that set users' password hashes\n"
         "  --data DIR              data root: downloads read DIR/<data set>/<file>\n"
         "  --hash-password USERID  read a password from standard input, print \"USERID HASH\" and exit\n"
         "  --iterations N          PBKDF2 iterations for --hash-password (default " +
         std::to_string(kDefaultPasswordIterations) +
         ")\n"
         "Secure channel:\n"
         "  --profile NAME          the server's key profile, registered in $GRXLINK_REGISTRY (the crypto\n"
         "                          library is $ZPKI_LIBRARY, else libzpki1.so): secure connections,\n"
         "                          encrypted and signed requests; without it they are refused\n"
         "Running:\n"
         "  --threads N             network threads (default 2)\n"
         "  --simulate RATE         a simulated trader places RATE orders per second\n"
         "  --linger SECONDS        keep a disconnected session for a relogon this long (default 600)\n"
         "  --verbose               log every request\n"
         "Fault injection (for tests):\n"
         "  --delay-ms N            delay every reply by N milliseconds\n"
         "  --drop-after N          end each session's connection once, right after the reply to\n"
         "                          its N-th message (the logon is the first)\n"
         "  --drop-reply N          end each session's connection once, after executing its N-th\n"
         "                          message and before its reply is sent\n"
         "  --refuse-relogon        refuse every relogon\n"
         "  --corrupt-compressed    damage every compressed reply body\n"
         "  --help                  this text\n"
         "\n"
         "SIGINT or SIGTERM stops the server cleanly.\n";
}

}  // namespace qx
