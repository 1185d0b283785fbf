/*
 * Splits the words after the program name into leading command words and options kept in a
 * multimap. Handlers then query, require or collect repeated values and reject options they do not
 * know. Every parse problem is a UsageError, which main turns into exit status 2.
 */
#include "command_line.h"

namespace zpki::tool {

CommandLine::CommandLine(const std::vector<std::string>& words, const std::set<std::string>& switches) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.starts_with("--")) {
      // Command words must all precede the first option: in "issue --x 1 foo", foo comes after an
      // option and is refused.
      if (!options_.empty()) throw UsageError("unexpected \"" + word + "\" after the options");
      commands_.push_back(word);
      continue;
    }
    const std::string name = word.substr(2);
    if (name.empty()) throw UsageError("empty option \"--\"");
    if (switches.contains(name)) {
      options_.emplace(name, "");
      continue;
    }
    // A non-switch option always takes the next word as its value, even one that starts with "--".
    if (i + 1 >= words.size()) throw UsageError("option --" + name + " needs a value");
    options_.emplace(name, words[++i]);
  }
}

std::optional<std::string> CommandLine::Get(const std::string& name) const {
  const auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

std::string CommandLine::Require(const std::string& name) const {
  const auto value = Get(name);
  // An empty value counts as missing, so a switch given where a value is required fails here too.
  if (!value || value->empty()) throw UsageError("option --" + name + " is required");
  return *value;
}

std::vector<std::string> CommandLine::All(const std::string& name) const {
  std::vector<std::string> values;
  const auto [first, last] = options_.equal_range(name);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

void CommandLine::AllowOnly(const std::set<std::string>& names) const {
  for (const auto& [name, value] : options_)
    if (!names.contains(name)) throw UsageError("unknown option --" + name);
}

}  // namespace zpki::tool
