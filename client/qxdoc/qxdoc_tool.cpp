/*
 * Runs the qxdoc command: it parses the arguments and gets an interface description, either from a
 * server through the GRX library or from a saved file. It reads the description into the interface
 * model and exports the HTML document. Every failure on the way is thrown as a TQxdocFailure
 * carrying its exit status and console text. RunQxdoc alone catches it, prints it and returns that
 * status.
 */
#include "qxdoc/qxdoc_tool.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "export/export_interface.h"
#include "export/html_writer.h"
#include "model/connection_params.h"
#include "model/error_report.h"
#include "model/vorna_enum_type.h"
#include "model/vorna_iface.h"
#include "platform/clock.h"
#include "platform/console_text.h"
#include "platform/format.h"

namespace qx {

namespace {

// A failure that ends the run with its status; the text is ready for the console.
struct TQxdocFailure {
  // One of the kQxdoc exit statuses, which RunQxdoc returns.
  int status;
  std::string text;
};

// Library and server texts are cp1251; a null pointer becomes an empty text.
std::string LibraryText(const char* text) { return grx::platform::Cp1251ToConsole(text != nullptr ? text : ""); }

std::string ReadInputFile(const std::string& path, std::string_view what) {
  std::error_code error;
  // The error_code overload keeps a missing path from throwing, so it turns into the bad-input
  // failure below.
  if (!std::filesystem::is_regular_file(path, error))
    throw TQxdocFailure{kQxdocBadInput, std::string(what) + " '" + path + "' does not exist or is not a file"};
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof, so only a failure that stops short of the end counts as a read
  // error.
  if (!in.good() && !in.eof()) throw TQxdocFailure{kQxdocBadInput, "cannot read " + std::string(what) + " '" + path + "'"};
  return bytes;
}

void WriteOutputFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream, so the state check after it also catches a failure in the final
  // write.
  out.close();
  if (!out) throw TQxdocFailure{kQxdocWriteFailed, "cannot write '" + path + "'"};
}

// Connects, fetches the description and disconnects again.
std::string FetchDescription(GRXApi& api, const std::string& params_file, std::ostream& err) {
  TParamLines lines;
  for (std::string& line : SplitParamLines(ReadInputFile(params_file, "parameter file")))
    if (!line.empty()) lines.push_back(std::move(line));
  if (lines.empty()) throw TQxdocFailure{kQxdocBadInput, "parameter file '" + params_file + "' holds no parameter lines"};

  const std::string text = ConnectParameterText(lines);
  // Zeroed so that an untouched buffer reads as no message.
  char message[GRX_MESSAGE_BUFFER_SIZE] = {};
  const int32_t handle = api.GRXConnect(text.c_str(), message);
  // A negative handle is the error code itself, which is passed to GRXErrorMsg.
  if (handle < 0) {
    std::string failure = grx::Format("cannot connect: code %d: ", handle) + LibraryText(api.GRXErrorMsg(handle));
    if (message[0] != '\0') failure += "\n" + LibraryText(message);
    throw TQxdocFailure{kQxdocLibraryFailed, failure};
  }
  void* result = nullptr;
  const int32_t code = api.GRXStructure(handle, &result);
  std::string description;
  if (code == 0 && result != nullptr) {
    int32_t size = 0;
    // The result block starts with a 4-byte byte count; a count of zero or less leaves the
    // description empty.
    std::memcpy(&size, result, 4);
    if (size > 0) description.assign(static_cast<const char*>(result) + 4, static_cast<std::size_t>(size));
  }
  // The server's text is taken while the connection is still open. The disconnect then runs on
  // success and failure alike, before any failure is thrown.
  const std::string server_text = code != 0 ? ServerMessage(code, result) : std::string();
  const int32_t disconnected = api.GRXDisconnect(handle);
  if (code != 0) {
    std::string failure = grx::Format("cannot fetch the interface description: code %d: ", code) +
                          LibraryText(api.GRXErrorMsg(code));
    if (!server_text.empty()) failure += "\n" + LibraryText(server_text.c_str());
    throw TQxdocFailure{kQxdocLibraryFailed, failure};
  }
  // The description is in hand; a failed logoff does not spoil the document.
  if (disconnected < 0)
    err << "qxdoc: warning: disconnect failed: code " << disconnected << ": " << LibraryText(api.GRXErrorMsg(disconnected))
        << "\n";
  return description;
}

std::unique_ptr<TVornaIface> ReadDescription(const std::string& description, const std::string& source) {
  try {
    return ReadInterface(description);
  } catch (const grx::Exception& e) {
    throw TQxdocFailure{kQxdocBadInput,
                        "the interface description of " + source + " is unreadable: " + LibraryText(e.what())};
  }
}

TDateTimeValue Now() {
  const grx::platform::DateTime now = grx::platform::LocalNow();
  return TDateTimeValue{.year = now.year, .month = now.month, .day = now.day,
                        .hour = now.hour, .minute = now.minute, .second = now.second};
}

}  // namespace

std::string QxdocUsage() {
  return "Usage:\n"
         "  qxdoc --params FILE [OUT.html] [--save-structure SAVED]\n"
         "      connect with the parameter lines (KEY=value) of FILE and write the HTML document of\n"
         "      that server's interface to OUT.html; --save-structure also stores the description\n"
         "  qxdoc --structure SAVED OUT.html\n"
         "      write the HTML document of an interface description saved before\n"
         "  qxdoc --help\n"
         "Exit status: 0 success, 1 wrong arguments, 2 unreadable input, 3 connection or server\n"
         "failure, 4 an output file could not be written.\n";
}

std::variant<TQxdocOptions, std::string> ParseQxdocArguments(const std::vector<std::string>& arguments) {
  TQxdocOptions options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help wins as soon as it is seen, whatever else the arguments hold.
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return options;
    }
    std::string* target = argument == "--params"           ? &options.params_file
                          : argument == "--structure"      ? &options.structure_file
                          : argument == "--save-structure" ? &options.save_structure
                                                           : nullptr;
    if (target != nullptr) {
      // A non-empty file name must follow each option; "--params a --params b" is refused as given
      // twice.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return argument + " needs a file name";
      if (!target->empty()) return argument + " is given twice";
      *target = arguments[++i];
    } else if (argument.starts_with("-") && argument != "-") {
      return "unknown option " + argument;
    } else {
      positional.push_back(argument);
    }
  }
  // True when both are given or neither is.
  if (options.params_file.empty() == options.structure_file.empty())
    return std::string("give exactly one of --params and --structure");
  if (!options.save_structure.empty() && options.params_file.empty())
    return std::string("--save-structure goes with --params");
  if (positional.size() > 1) return "more than one output file: " + positional[1];
  if (!positional.empty()) options.output = positional[0];
  // "--params p.txt --save-structure s.bin" is accepted with no HTML output, but "--params p.txt"
  // alone is refused.
  if (options.output.empty() && options.save_structure.empty()) return std::string("no output file given");
  return options;
}

int RunQxdoc(const std::vector<std::string>& arguments, GRXApi& api, const TRegionalSettings& settings,
             std::ostream& out, std::ostream& err) {
  const auto parsed = ParseQxdocArguments(arguments);
  // Argument errors go to err with the usage and status kQxdocUsage; help goes to out.
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    err << "qxdoc: " << *problem << "\n" << QxdocUsage();
    return kQxdocUsage;
  }
  const TQxdocOptions& options = std::get<TQxdocOptions>(parsed);
  if (options.help) {
    out << QxdocUsage();
    return kQxdocOk;
  }
  try {
    std::string description;
    std::string source;
    if (!options.params_file.empty()) {
      description = FetchDescription(api, options.params_file, err);
      source = "the server";
      // Saved before it is read, so that a description the client cannot read can be passed on.
      if (!options.save_structure.empty()) WriteOutputFile(options.save_structure, description);
    } else {
      description = ReadInputFile(options.structure_file, "structure file");
      source = "'" + options.structure_file + "'";
    }
    const std::unique_ptr<TVornaIface> iface = ReadDescription(description, source);
    // Export is skipped when only the description is saved; its write errors map to status
    // kQxdocWriteFailed.
    if (!options.output.empty()) {
      try {
        ExportInterface(*iface, options.output, Now(), settings);
      } catch (const EHtmlWriteError& e) {
        throw TQxdocFailure{kQxdocWriteFailed, LibraryText(e.what())};
      }
    }
  } catch (const TQxdocFailure& failure) {
    err << "qxdoc: " << failure.text << "\n";
    return failure.status;
  }
  return kQxdocOk;
}

}  // namespace qx
