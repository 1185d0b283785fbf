// Command-line words of the zpki tool: the command words, then "--name value" options (a
// name may repeat) and "--flag" switches. A value-less switch is only recognised when the
// command declares it. Throws UsageError for what cannot be parsed.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zpki::tool {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandLine {
 public:
  // words: argv without the program name. switches: options that take no value.
  CommandLine(const std::vector<std::string>& words, const std::set<std::string>& switches);

  const std::vector<std::string>& Commands() const { return commands_; }
  bool Has(const std::string& name) const { return options_.contains(name); }
  std::optional<std::string> Get(const std::string& name) const;
  std::string Require(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;
  // Fails when an option other than the allowed ones was given.
  void AllowOnly(const std::set<std::string>& names) const;

 private:
  std::vector<std::string> commands_;
  std::multimap<std::string, std::string> options_;
};

}  // namespace zpki::tool
