// qxdoc: the HTML document of a trading server's interface, for support staff (see
// qxdoc_tool.h for the command line).
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "binding/linked_grx_api.h"
#include "platform/locale_format.h"
#include "qxdoc/qxdoc_tool.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // the console's charset and the user's date and time formats
  const grx::platform::LocaleFormats locale = grx::platform::CurrentLocaleFormats();
  qx::TRegionalSettings settings;
  settings.decimal_separator = locale.decimal_separator;
  settings.thousands_separator = locale.thousands_separator;
  settings.short_date = locale.short_date;
  settings.long_time = locale.long_time;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return qx::RunQxdoc(arguments, qx::LinkedGRXApi(), settings, std::cout, std::cerr);
}
