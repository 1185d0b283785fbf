/*
 * Turns connection parameter text into key=value lines and answers lookups on them, matching keys
 * without regard to letter case and taking the first line that has the key. FindLine is the one
 * lookup that HasParam and ParamValue share. ConnectParameterText, ProfileName and SessionTitle
 * build their results from those lookups, and the last two pick a host and service through
 * SerialOrHostAddress.
 */
#include "model/connection_params.h"

#include "model/text_case.h"
#include "model/vorna_iface.h"

namespace qx {

namespace {

constexpr std::string_view kStructureFormatKey = "StructureFormat";
constexpr std::string_view kStructureFormatLine = "StructureFormat=2";

struct TAddress {
  std::string host;
  std::string service;
};

// Without PORT the pair is HOST with SERVICE, or with PIPE when there is no SERVICE. With PORT the
// pair is PORT and BAUDRATE, even when HOST is also given. Example: HOST=a, PIPE=p gives {"a",
// "p"}.
TAddress SerialOrHostAddress(const TParamLines& lines) {
  if (!HasParam(lines, "PORT"))
    return {ParamValue(lines, "HOST"), HasParam(lines, "SERVICE") ? ParamValue(lines, "SERVICE") : ParamValue(lines, "PIPE")};
  return {ParamValue(lines, "PORT"), ParamValue(lines, "BAUDRATE")};
}

}  // namespace

TParamLines SplitParamLines(std::string_view text) {
  TParamLines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    // A CR LF pair is taken as one line end, while a lone CR or LF ends a line by itself. For
    // example, "a\r\nb" gives "a" and "b", but "a\n\nb" gives "a", "" and "b". A final line end
    // moves start to the text size, so no empty line follows it, and empty text gives no lines at
    // all.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::string_view ParamKey(std::string_view line) {
  const std::size_t equals = line.find('=');
  // A line that starts with "=" also gets the empty key, the same as a line with no "=".
  return equals == std::string_view::npos ? std::string_view() : line.substr(0, equals);
}

namespace {

const std::string* FindLine(const TParamLines& lines, std::string_view key) {
  for (const std::string& line : lines)
    if (line.find('=') != std::string::npos && EqualsIgnoreCase(ParamKey(line), key)) return &line;
  return nullptr;
}

}  // namespace

bool HasParam(const TParamLines& lines, std::string_view key) { return FindLine(lines, key) != nullptr; }

std::string ParamValue(const TParamLines& lines, std::string_view key) {
  const std::string* line = FindLine(lines, key);
  // The find cannot fail here, because FindLine returns only lines that hold an "=".
  return line == nullptr ? std::string() : line->substr(line->find('=') + 1);
}

std::string ConnectParameterText(const TParamLines& lines) {
  std::string text;
  bool removed = false;
  for (const std::string& line : lines) {
    // Only the first StructureFormat line is dropped and later ones pass through. The fixed line
    // is appended whether or not one was found. Example: {"HOST=a", "structureformat=1"} gives
    // "HOST=a\r\nStructureFormat=2\r\n".
    if (!removed && line.find('=') != std::string::npos && EqualsIgnoreCase(ParamKey(line), kStructureFormatKey)) {
      removed = true;
      continue;
    }
    text += line;
    text += "\r\n";
  }
  text += kStructureFormatLine;
  text += "\r\n";
  return text;
}

bool SyncTimeOf(const TParamLines& lines) {
  const std::string value = UpperCase1251(ParamValue(lines, "SYNCTIME"));
  // A missing or empty SYNCTIME gives an empty value, which matches none of the three and so
  // counts as on.
  return !(value == "0" || value == "N" || value == "F");
}

std::string ProfileName(const TParamLines& lines) {
  TAddress address;
  // SERVER is used only when HOST is absent, so HOST wins whenever both are given.
  if (HasParam(lines, "SERVER") && !HasParam(lines, "HOST"))
    address = {ParamValue(lines, "SERVER"), ParamValue(lines, "SERVICE")};
  else
    address = SerialOrHostAddress(lines);
  std::string name = address.host + ":" + address.service;
  if (const std::string user = ParamValue(lines, "USERID"); !user.empty()) name += " " + user;
  return name;
}

std::string SessionTitle(const TVornaIface* iface, const TParamLines& lines) {
  if (lines.empty()) return "New Iface";
  // Here SERVER is taken whenever present, unlike in ProfileName.
  const TAddress address = HasParam(lines, "SERVER") ? TAddress{ParamValue(lines, "SERVER"), ParamValue(lines, "SERVICE")}
                                                     : SerialOrHostAddress(lines);
  const std::string name = iface != nullptr ? iface->Name() : std::string("Not logged on");
  const std::string caption = iface != nullptr && !iface->Caption().empty() ? " - " + iface->Caption() : std::string();
  // When a USERID is given, the title leaves the address out.
  if (const std::string user = ParamValue(lines, "USERID"); !user.empty()) return user + " [" + name + caption + "]";
  return address.host + ":" + address.service + " [" + name + caption + "]";
}

}  // namespace qx
