// The console probe's settings: the file named after the executable, its section
// "GRXConnect" turned into a connection parameter string, and the echo of that string with
// the password masked.
#pragma once

#include <string>

namespace grx::probe {

// The settings file of an executable: its path with the file name's extension (if any)
// replaced by ".ini", so /opt/bin/grxprobe reads /opt/bin/grxprobe.ini.
std::string SettingsPathFor(const std::string& executable_path);

// The entries of section "GRXConnect", each followed by a line feed. A section whose entries
// with their terminating zeros take more than 1022 bytes is cut there, as a 1024-byte reader
// buffer cuts it. A missing file or section gives the empty string.
std::string ReadParameterText(const std::string& settings_path);

// The parameter text as printed: a line whose key is PASSWORD (any case) shows its value as
// asterisks; every other byte as it is.
std::string MaskedParameterText(const std::string& parameter_text);

}  // namespace grx::probe
