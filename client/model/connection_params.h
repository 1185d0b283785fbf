// The connection parameters as the client handles them: key=value lines, the key being the
// text before the first "=" and compared without regard to letter case, the value of a key
// being that of its first line. From them the client builds the parameter text it connects
// with, the names of its connection profiles and the titles of its sessions.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx {

class TVornaIface;

using TParamLines = std::vector<std::string>;

// The lines of a text; line ends are LF or CR LF (a lone CR ends a line too). A final line
// end adds no empty line.
TParamLines SplitParamLines(std::string_view text);

// The text before the first "=", or the empty key for a line without one.
std::string_view ParamKey(std::string_view line);
bool HasParam(const TParamLines& lines, std::string_view key);
// The text after "=" of the first line with the key; empty when there is none.
std::string ParamValue(const TParamLines& lines, std::string_view key);

// The text handed to the library's connect: the lines with their first StructureFormat line
// replaced by "StructureFormat=2" at the end (the interface description format the client
// reads), each line followed by CR LF.
std::string ConnectParameterText(const TParamLines& lines);

// The clock-synchronisation choice: off for a SYNCTIME of "0", "N" or "F" in any case, on
// otherwise (also when the key is missing or empty).
bool SyncTimeOf(const TParamLines& lines);

// The name of a connection profile: "address:service", and " user" when USERID is set. The
// address is SERVER (when there is no HOST), else HOST with SERVICE or PIPE, else PORT with
// BAUDRATE for a serial line.
std::string ProfileName(const TParamLines& lines);

// The title of a session: "user [iface - caption]" with a USERID, else "address:service [iface
// - caption]"; here SERVER wins even beside HOST. Without an interface model the name part is
// "Not logged on"; without parameter lines the title is "New Iface".
std::string SessionTitle(const TVornaIface* iface, const TParamLines& lines);

}  // namespace qx
