// zpki: makes a test issuer, user and server certificates, revocation lists and profile
// folders, and registers profiles in the registry file that the client library reads.
// Exit status: 0 success, 1 the operation failed, 2 the command line is wrong.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "command_line.h"
#include "issuer.h"
#include "os_files.h"
#include "profile_setup.h"
#include "registry_ini.h"
#include "text_cp1251.h"

using namespace zpki::tool;

namespace {

// Run prints this for --help, the word help, or no command at all. The options it lists should
// match the AllowOnly sets of the command handlers below.
constexpr char kHelp[] = R"(zpki - test keys, certificates and profiles for the secure channel

Usage:
  zpki issuer create --dir DIR --name NAME [VALIDITY] [--key ec|rsa]
      Creates a test issuer in DIR: issuer.key (mode 600), issuer.pem, crl.pem.
  zpki issue --issuer DIR --type user|server --name NAME --out PREFIX
             [--org ORG] [--email ADDRESS] [VALIDITY] [--usage LIST] [--key ec|rsa]
      Issues a certificate: PREFIX.pem and its private key PREFIX.key (mode 600).
      LIST: comma-separated sign, nonrepudiation, encrypt
      (default: sign,nonrepudiation,encrypt for a user, sign,encrypt for a server).
  zpki revoke --issuer DIR --cert FILE
      Revokes a certificate of the issuer and signs a new DIR/crl.pem.
  zpki profile create --dir FOLDER --key FILE --cert FILE [--add FILE]...
                      [--register NAME [--select]] [--registry FILE]
      Makes a profile folder: local.pse (key and certificate, mode 600) and local.gdbm
      (the --add files: issuer certificate, revocation list, server certificates...).
  zpki profile import --dir FOLDER --add FILE [--add FILE]...
      Adds certificates and revocation lists to the profile's local.gdbm.
  zpki profile register --dir FOLDER --name NAME [--select] [--registry FILE]
      Enters a profile folder into the registry file (replacing one of the same name).
  zpki profile list [--registry FILE]
      Lists the registered profiles; "*" marks the current one (CurSel).
  zpki demo --dir DIR [--registry FILE] [--days N]
      A complete test set in DIR: issuer, a server and a user certificate, profiles
      DIR/server and DIR/user registered as "server" and "user" ("user" selected).

VALIDITY: --days N (from now), or --from WHEN --to WHEN, WHEN being now, +Nd, -Nd, +Nh,
-Nh, +Nm, -Nm, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC). Default: 365 days.
Registry file: --registry, else $GRXLINK_REGISTRY, else $XDG_CONFIG_HOME/grxlink/registry.ini,
else ~/.config/grxlink/registry.ini.
Private keys are protected by file permissions (owner only); no password is asked or stored.
)";

// default_days is 3650 for an issuer and 365 for certificates. --from and --to must come as a
// pair: giving only one makes Require throw "option --to is required" or "option --from is
// required".
Validity ValidityOf(const CommandLine& line, int default_days) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (line.Has("days") && (line.Has("from") || line.Has("to"))) throw UsageError("give --days or --from/--to, not both");
  Validity validity;
  if (line.Has("from") || line.Has("to")) {
    try {
      // Both ends use the same now, so "--from now --to +1h" spans exactly 3600 seconds.
      // ParseWhen's invalid_argument becomes a UsageError so main adds the --help hint.
      validity.not_before = ParseWhen(line.Require("from"), now);
      validity.not_after = ParseWhen(line.Require("to"), now);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
    // Checked here so a reversed range is a usage error with status 2, as the tool test expects
    // for "--from +2d --to now".
    if (validity.not_after <= validity.not_before) throw UsageError("the validity ends before it starts");
    return validity;
  }
  int days = default_days;
  if (line.Has("days")) {
    try {
      std::size_t used = 0;
      days = std::stoi(line.Require("days"), &used);
      // stoi stops at the first non-digit, so used must cover the whole text: "10x" and "0" are
      // both refused, and out-of-range numbers throw from stoi.
      if (used != line.Require("days").size() || days <= 0) throw std::invalid_argument("days");
    } catch (const std::exception&) {
      throw UsageError("--days needs a positive whole number");
    }
  }
  // Starts a little in the past so that clocks a few minutes apart agree it is valid.
  validity.not_before = now - 300;
  // For example, --days 30 gives not_after = now + 30 * 86400 = now + 2,592,000.
  validity.not_after = now + int64_t{days} * 86400;
  return validity;
}

KeyKind KeyOf(const CommandLine& line) {
  const std::string key = line.Get("key").value_or("ec");
  if (key == "ec") return KeyKind::kEc;
  if (key == "rsa") return KeyKind::kRsa;
  throw UsageError("--key is ec or rsa");
}

uint32_t UsageOf(const CommandLine& line, Holder holder) {
  // Without --usage, a server certificate gets no nonRepudiation.
  if (!line.Has("usage")) return holder == Holder::kServer ? (kUseSign | kUseEncrypt) : (kUseSign | kUseNonRepudiation | kUseEncrypt);
  uint32_t usage = 0;
  std::istringstream in(line.Require("usage"));
  std::string item;
  // An empty item, as in "sign,,encrypt", matches nothing and is refused. An empty --usage value
  // already fails in Require.
  while (std::getline(in, item, ',')) {
    if (item == "sign") usage |= kUseSign;
    else if (item == "nonrepudiation") usage |= kUseNonRepudiation;
    else if (item == "encrypt") usage |= kUseEncrypt;
    else throw UsageError("unknown usage \"" + item + "\"");
  }
  return usage;
}

// value_or takes its argument by value, so DefaultRegistryPath runs even when --registry is given.
std::string RegistryOf(const CommandLine& line) { return line.Get("registry").value_or(DefaultRegistryPath()); }

void Write(const std::string& path, const std::string& bytes, unsigned mode) {
  std::string error;
  if (!zpki::os::WriteFileAtomic(path, bytes, mode, &error)) throw std::runtime_error(error);
}

// The key goes to PREFIX.key with mode 0600 and the certificate to PREFIX.pem with 0644.
void WriteIssued(const std::string& prefix, const Issued& issued) {
  Write(prefix + ".key", issued.key_pem, 0600);
  Write(prefix + ".pem", issued.certificate_pem, 0644);
}

int IssuerCreate(const CommandLine& line) {
  // Each handler lists the options it accepts, so a misspelt option fails with status 2 instead of
  // being ignored.
  line.AllowOnly({"dir", "name", "days", "from", "to", "key"});
  CreateIssuer(line.Require("dir"), line.Require("name"), ValidityOf(line, 3650), KeyOf(line));
  std::cout << "issuer created in " << line.Require("dir") << "\n";
  return 0;
}

int Issue(const CommandLine& line) {
  line.AllowOnly({"issuer", "type", "name", "out", "org", "email", "days", "from", "to", "usage", "key"});
  CertificateRequest request;
  const std::string type = line.Require("type");
  if (type == "user") request.holder = Holder::kUser;
  else if (type == "server") request.holder = Holder::kServer;
  else throw UsageError("--type is user or server");
  request.common_name = line.Require("name");
  request.organization = line.Get("org").value_or("");
  request.email = line.Get("email").value_or("");
  request.validity = ValidityOf(line, 365);
  request.usage = UsageOf(line, request.holder);
  request.key = KeyOf(line);
  const std::string out = line.Require("out");
  // Every option is parsed and checked before IssueCertificate runs, and the two files are written
  // only after it returns.
  WriteIssued(out, IssueCertificate(line.Require("issuer"), request));
  std::cout << "issued " << out << ".pem and " << out << ".key\n";
  return 0;
}

int Revoke(const CommandLine& line) {
  line.AllowOnly({"issuer", "cert"});
  RevokeCertificate(line.Require("issuer"), line.Require("cert"));
  std::cout << "revoked " << line.Require("cert") << "; new list " << line.Require("issuer") << "/crl.pem\n";
  return 0;
}

int ProfileCreate(const CommandLine& line) {
  line.AllowOnly({"dir", "key", "cert", "add", "register", "select", "registry"});
  // --select only applies to a registration, so it is refused without --register.
  if (line.Has("select") && !line.Has("register")) throw UsageError("--select needs --register NAME");
  const std::string dir = line.Require("dir");
  // The folder is made before any registration, so a registry failure leaves the new profile
  // folder in place.
  CreateProfile(dir, line.Require("key"), line.Require("cert"), line.All("add"));
  std::cout << "profile folder " << dir << " created\n";
  if (line.Has("register")) {
    const std::string registry = RegistryOf(line);
    const int index = RegisterProfile(registry, line.Require("register"), dir, line.Has("select"));
    std::cout << "registered as profile " << index << " in " << registry << "\n";
  }
  return 0;
}

int ProfileImport(const CommandLine& line) {
  line.AllowOnly({"dir", "add"});
  // --add may repeat; Require would look at one value only, so the whole list is checked for
  // emptiness.
  if (line.All("add").empty()) throw UsageError("option --add is required");
  ImportIntoProfile(line.Require("dir"), line.All("add"));
  std::cout << "imported into " << line.Require("dir") << "/local.gdbm\n";
  return 0;
}

int ProfileRegister(const CommandLine& line) {
  line.AllowOnly({"dir", "name", "select", "registry"});
  const std::string dir = line.Require("dir");
  // A folder without local.pse is an operation failure with exit status 1, not a usage error.
  if (!zpki::os::Exists(dir + "/local.pse")) throw std::runtime_error(dir + " is not a profile folder (no local.pse)");
  const std::string registry = RegistryOf(line);
  const int index = RegisterProfile(registry, line.Require("name"), dir, line.Has("select"));
  std::cout << "registered as profile " << index << " in " << registry << "\n";
  return 0;
}

int ProfileListCommand(const CommandLine& line) {
  line.AllowOnly({"registry"});
  const ProfileList list = ListProfiles(RegistryOf(line));
  for (const auto& profile : list.profiles)
    std::cout << (profile.index == list.current ? "* " : "  ") << profile.index << "  "
              << zpki::Cp1251ToUtf8(profile.name) << "  " << profile.base_path << "\n";
  if (list.profiles.empty()) std::cout << "no profiles registered\n";
  return 0;
}

int Demo(const CommandLine& line) {
  line.AllowOnly({"dir", "registry", "days"});
  const std::string dir = line.Require("dir");
  const std::string issuer = dir + "/issuer";
  // The validities are computed twice from the same options. Certificates default to 365 days and
  // the issuer to 3650, but --days, when given, sets both.
  const Validity validity = ValidityOf(line, 365);
  CreateIssuer(issuer, "Demo Issuer", ValidityOf(line, 3650), KeyKind::kEc);
  CertificateRequest server;
  server.holder = Holder::kServer;
  server.common_name = "server";
  server.validity = validity;
  server.usage = kUseSign | kUseEncrypt;
  WriteIssued(dir + "/server", IssueCertificate(issuer, server));
  CertificateRequest user;
  user.common_name = "user";
  user.validity = validity;
  WriteIssued(dir + "/user", IssueCertificate(issuer, user));
  // Both profiles trust the issuer certificate and its CRL, and each also holds the other side's
  // certificate: the user gets server.pem and the server gets user.pem.
  const std::vector<std::string> issuer_files = {issuer + "/issuer.pem", issuer + "/crl.pem"};
  std::vector<std::string> for_user = issuer_files;
  for_user.push_back(dir + "/server.pem");
  std::vector<std::string> for_server = issuer_files;
  for_server.push_back(dir + "/user.pem");
  CreateProfile(dir + "/user", dir + "/user.key", dir + "/user.pem", for_user);
  CreateProfile(dir + "/server", dir + "/server.key", dir + "/server.pem", for_server);
  const std::string registry = RegistryOf(line);
  // "server" is registered without selection and then "user" with it, so "user" ends up as the
  // current profile.
  RegisterProfile(registry, "server", dir + "/server", false);
  RegisterProfile(registry, "user", dir + "/user", true);
  std::cout << "demo set created in " << dir << "; profiles \"server\" and \"user\" registered in " << registry << "\n";
  return 0;
}

int Run(const std::vector<std::string>& words) {
  // Only select and help are switches; every other --name takes the next word as its value.
  const CommandLine line(words, {"select", "help"});
  const auto& commands = line.Commands();
  if (line.Has("help") || commands.empty() || commands[0] == "help") {
    std::cout << kHelp;
    // Asking for help exits with 0. Giving no command prints the same text but exits with 2.
    return commands.empty() && !line.Has("help") ? 2 : 0;
  }
  // The first two words form the command, such as "profile list". For a one-word command an extra
  // word changes the text, so "issue x" fails as unknown command "issue x".
  const std::string command = commands[0] + (commands.size() > 1 ? " " + commands[1] : "");
  if (command == "issuer create") return IssuerCreate(line);
  if (command == "issue") return Issue(line);
  if (command == "revoke") return Revoke(line);
  if (command == "profile create") return ProfileCreate(line);
  if (command == "profile import") return ProfileImport(line);
  if (command == "profile register") return ProfileRegister(line);
  if (command == "profile list") return ProfileListCommand(line);
  if (command == "demo") return Demo(line);
  throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program name, is left out of the words.
  const std::vector<std::string> words(argv + 1, argv + argc);
  try {
    return Run(words);
  } catch (const UsageError& e) {
    std::cerr << "zpki: " << e.what() << "\n(zpki --help shows the commands)\n";
    return 2;
  } catch (const std::invalid_argument& e) {
    std::cerr << "zpki: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zpki: error: " << e.what() << "\n";
    return 1;
  }
}
