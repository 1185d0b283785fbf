// qxdoc: the HTML document of a trading server's interface, written without a display, for
// support staff. It either connects with the parameter lines of a file and documents that
// server's interface, or documents an interface description saved before; it can save the
// description it fetched.
//
//   qxdoc --params FILE [OUT.html] [--save-structure SAVED]
//   qxdoc --structure SAVED OUT.html
//
// A saved description holds the bytes of the structure result block after its byte count.
// Exit status: 0 success, 1 wrong arguments, 2 unreadable input, 3 the library or the server
// failed, 4 an output file could not be written.
//
// RunQxdoc is not thread-safe (the binding is used from one thread).
#pragma once

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "binding/grx_api.h"
#include "model/regional_settings.h"

namespace qx {

enum TQxdocStatus : int {
  kQxdocOk = 0,
  kQxdocUsage = 1,
  kQxdocBadInput = 2,
  kQxdocLibraryFailed = 3,
  kQxdocWriteFailed = 4,
};

struct TQxdocOptions {
  bool help = false;
  std::string params_file;     // --params
  std::string structure_file;  // --structure
  std::string save_structure;  // --save-structure
  std::string output;          // OUT.html
};

// The options, or the text of what is wrong with the arguments (without the program name).
std::variant<TQxdocOptions, std::string> ParseQxdocArguments(const std::vector<std::string>& arguments);

std::string QxdocUsage();

// Runs the tool. `settings` give the footer's date and time format; messages go to `err`, the
// usage to `out`. Texts from the library and the server are converted for the console.
int RunQxdoc(const std::vector<std::string>& arguments, GRXApi& api, const TRegionalSettings& settings,
             std::ostream& out, std::ostream& err);

}  // namespace qx
