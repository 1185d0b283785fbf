/*
 * Holds the fixed button templates and the known-key list of the logon dialog, and answers two
 * questions about them: whether a word is a known key and whether the command line asked for all
 * templates. The functions share no state beyond these constant arrays, which are handed out as
 * spans over the arrays themselves.
 */
#include "model/logon_templates.h"

#include <algorithm>

#include "model/text_case.h"

namespace qx {

namespace {

// Six templates in button order; the first two are always offered and the last four need the "all"
// switch. No text ends with a final CR LF.
constexpr std::array<TLogonTemplate, 6> kTemplates = {{
    {"btnCom", "RS-232", "PORT=COM1\r\nBAUDRATE=115200\r\nTIMEOUT=30000\r\nSYNCTIME=1\r\nLOGGING=1", false},
    {"btnQXAP", "Velbrin",
     "HOST={ip1:port1,ip2:port2,...}\r\nSERVER={qx_access_point_id}\r\nUSERID={qx_userid}\r\n"
     "PASSWORD={qx_password}\r\nINTERFACE={qx_interface_id}\r\nFEEDBACK={contact_info}\r\n"
     "#BOARDS={brd1,brd2,brd3,...}\r\nPROFILENAME={validata_profile_name}\r\n#LOGGING={0|1|2}\r\n"
     "#SYNCTIME={0|1}\r\n#TIMEOUT={read_timeout_ms}\r\n#RETRIES={reconnect_retry_count}\r\n"
     "#CONNECTTIME={max_(re)connect_time_ms}",
     false},
    {"btnPipe", "NetBEUI", "HOST={host_name}\r\nPIPE={pipe_name}\r\nTIMEOUT=30000\r\nSYNCTIME=1\r\nLOGGING=1", true},
    {"btnTCP", "TCP/IP",
     "HOST={host_name_or_ip}\r\nSERVICE={tcp_service}\r\nTIMEOUT=30000\r\nSERVERKEY={xxxxSSSSSS}\r\n"
     "KEY={xxxxSSSSSSnn}\r\nSYNCTIME=1\r\nLOGGING=1",
     true},
    {"btnLocal", "Local",
     "IFACENAME={interface name}\r\nEXTREFS={extref_file_name}\r\nNOFILTER={table1,table2,...}\r\n"
     "BOARDS={brd1,brd2,brd3,...}\r\nSERVER={trd_server}\r\nSERVICE={trd_service}\r\nUSERID={userid}\r\n"
     "PASSWORD={password}\r\nTIMEOUT=0\r\nCONNECTTIME=0\r\nMAXPROCESSINGTIME=1000\r\nLOGGING=1",
     true},
    {"btnDRAV", "DRAV",
     "HOST={host_ip}\r\nSERVICE={service_number}\r\nUSERID={userid}\r\nPASSWORD={password}\r\n"
     "CLIENTID={client application}\r\nBOARDS={brd1,brd2,brd3,...}\r\nLOGGING=1\r\nPACKETSIZE=32000\r\n"
     "CRYPTOPROVIDER=Validata\r\nPROFILENAME={profilename}\r\nNOKEYUNLOAD=0",
     true},
}};

// Stored in upper case, so IsKnownParamKey only has to upper-case the word before an exact match;
// the count of 28 must match the number of entries.
constexpr std::array<std::string_view, 28> kKnownKeys = {
    "HOST",       "SERVER",     "IFACENAME",  "SERVICE",        "PORT",        "PIPE",    "BAUDRATE",
    "TIMEOUT",    "SYNCTIME",   "LOGGING",    "PACKETSIZE",     "CRYPTOPROVIDER", "PROFILENAME", "USERID",
    "PASSWORD",   "BOARDS",     "SERVERKEY",  "KEY",            "CONNECTTIME", "MAXPROCESSINGTIME", "EXTREFS",
    "NOFILTER",   "CLIENTID",   "DRAVMRLOG",  "NOKEYUNLOAD",    "INTERFACE",   "RETRIES", "FEEDBACK"};

}  // namespace

std::span<const TLogonTemplate> LogonTemplates() { return kTemplates; }

std::span<const std::string_view> KnownParamKeys() { return kKnownKeys; }

bool IsKnownParamKey(std::string_view word) {
  // Upper-casing first lets "host" or "Host" match "HOST".
  const std::string upper = UpperCase1251(word);
  return std::find(kKnownKeys.begin(), kKnownKeys.end(), upper) != kKnownKeys.end();
}

bool HasAllSwitch(const std::vector<std::string_view>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](std::string_view argument) {
    // Exactly four characters: "-all" and "/ALL" qualify, while "--all" or "-allx" do not.
    return argument.size() == 4 && (argument[0] == '-' || argument[0] == '/') && EqualsIgnoreCase(argument.substr(1), "all");
  });
}

}  // namespace qx
