/*
 * Reads and edits the registry file as a list of lines, each keeping its original text and ending,
 * so Serialize reproduces untouched lines exactly. Parse splits the bytes into lines, and
 * ParseLine classifies each one as a section header, an entry or other text. Lookups find the
 * first header with a matching name and scan its lines up to the next header. SetValue builds its
 * new entry through ParseLine too, so its parsed fields match what a later Parse would see.
 */
#include "registry_ini.h"

#include <stdexcept>

#include "os_files.h"
#include "text_cp1251.h"

namespace zpki::tool {

namespace {

// Strips only spaces and tabs; other whitespace such as a CR stays part of the text.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos; }

}  // namespace

RegistryIni::Line RegistryIni::ParseLine(std::string text, std::string ending) {
  Line line;
  line.ending = std::move(ending);
  const std::string_view trimmed = Trim(text);
  // A line is a header only if it starts with '[' and contains a ']'. The name runs to the last
  // ']', so "[a]b]" gives the name a]b.
  if (!trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos) {
    line.is_section = true;
    line.name = std::string(Trim(trimmed.substr(1, trimmed.rfind(']') - 1)));
  } else if (!trimmed.empty() && trimmed.front() != ';') {
    line.is_entry = true;
    const auto eq = trimmed.find('=');
    line.name = std::string(Trim(trimmed.substr(0, eq)));
    if (eq != std::string_view::npos) line.value = std::string(Trim(trimmed.substr(eq + 1)));
  }
  line.text = std::move(text);
  return line;
}

RegistryIni RegistryIni::Parse(std::string_view bytes) {
  RegistryIni ini;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto lf = bytes.find('\n', pos);
    // Lines split on LF, and a CR is dropped only right before an LF. The last piece without an LF
    // gets an empty ending. For example, "a\r\nb" gives "a" ending in CR LF and "b" with no
    // ending, while a trailing LF adds no empty line.
    std::string_view text = bytes.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    std::string ending = lf == std::string_view::npos ? "" : "\n";
    if (!text.empty() && text.back() == '\r' && lf != std::string_view::npos) {
      text.remove_suffix(1);
      ending = "\r\n";
    }
    ini.lines_.push_back(ParseLine(std::string(text), ending));
    pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  return ini;
}

std::string RegistryIni::Serialize() const {
  std::string out;
  for (const auto& line : lines_) out += line.text + line.ending;
  return out;
}

std::size_t RegistryIni::FindSection(std::string_view section) const {
  const std::string_view wanted = Trim(section);
  // The first matching header wins, so a later duplicate section is never read or changed.
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].is_section && EqualNoCaseCp1251(lines_[i].name, wanted)) return i;
  return std::string::npos;
}

std::size_t RegistryIni::SectionEnd(std::size_t header) const {
  std::size_t end = header + 1;
  while (end < lines_.size() && !lines_[end].is_section) ++end;
  return end;
}

bool RegistryIni::HasSection(std::string_view section) const { return FindSection(section) != std::string::npos; }

std::optional<std::string> RegistryIni::Value(std::string_view section, std::string_view key) const {
  const std::size_t header = FindSection(section);
  if (header == std::string::npos) return std::nullopt;
  // Within the section the first matching key wins; quotes are removed only on return, and the
  // stored value keeps them.
  for (std::size_t i = header + 1; i < SectionEnd(header); ++i)
    if (lines_[i].is_entry && EqualNoCaseCp1251(lines_[i].name, Trim(key))) return Unquote(lines_[i].value);
  return std::nullopt;
}

void RegistryIni::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view name = Trim(key);
  if (name.empty() || name.find('=') != std::string_view::npos || name.front() == '[' || name.front() == ';' ||
      HasLineBreak(name))
    throw std::invalid_argument("a registry value cannot be named \"" + std::string(key) + "\"");
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos)
    throw std::invalid_argument("a registry key cannot be named \"" + std::string(section) + "\"");
  if (HasLineBreak(value)) throw std::invalid_argument("a registry value cannot hold a line break");
  // Blanks at either end would be lost on reading, so such a value is quoted.
  const bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ' || value.front() == '\t' ||
                                        value.back() == '\t' || (value.front() == '"' && value.back() == '"'));
  // A value that itself starts and ends with a quote is wrapped once more. "x" with its quotes is
  // written as ""x"", and Value strips one pair to give "x" back.
  const std::string written = quote ? "\"" + std::string(value) + "\"" : std::string(value);
  Line entry = ParseLine(std::string(name) + "=" + written, "\r\n");

  std::size_t header = FindSection(section);
  if (header == std::string::npos) {
    // A last line without an ending gets CR LF first; otherwise the new header would join it on
    // the next Parse.
    if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = "\r\n";
    lines_.push_back(ParseLine("[" + std::string(Trim(section)) + "]", "\r\n"));
    lines_.push_back(std::move(entry));
    return;
  }
  const std::size_t end = SectionEnd(header);
  std::size_t last_entry = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (!lines_[i].is_entry) continue;
    if (EqualNoCaseCp1251(lines_[i].name, name)) {
      // Replacing keeps the old line's ending, so an LF-only line stays LF-only; only a last line
      // without an ending gets CR LF.
      entry.ending = lines_[i].ending.empty() ? "\r\n" : lines_[i].ending;
      lines_[i] = std::move(entry);
      return;
    }
    last_entry = i;
  }
  // A new key goes right after the section's last entry, ahead of trailing comments or blank
  // lines, or right after the header when the section has no entries. That line needs an ending so
  // the two do not merge.
  if (lines_[last_entry].ending.empty()) lines_[last_entry].ending = "\r\n";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), std::move(entry));
}

// Checked in order: a non-empty GRXLINK_REGISTRY, then an absolute XDG_CONFIG_HOME, then a
// non-empty HOME. A relative XDG_CONFIG_HOME is ignored.
std::string DefaultRegistryPath() {
  if (auto path = os::GetEnv("GRXLINK_REGISTRY"); path && !path->empty()) return *path;
  if (auto config = os::GetEnv("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/')
    return *config + "/grxlink/registry.ini";
  if (auto home = os::GetEnv("HOME"); home && !home->empty()) return *home + "/.config/grxlink/registry.ini";
  return {};
}

}  // namespace zpki::tool
