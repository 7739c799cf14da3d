// The parsed command line: one command word, positionals, value options and switches.
// Options are not bound to commands; every command accepts every known option.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace args {

class Args {
 public:
  // The program's arguments without the program name; fails with the first argument's refusal.
  [[nodiscard]] static std::expected<Args, std::string> parse(std::span<const std::string> arguments);

  const std::optional<std::string>& command() const { return m_command; }
  const std::vector<std::string>& positionals() const { return m_positionals; }

  // A copy of the option's value (name without dashes), none when it was not given.
  [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
  // Whether the switch was given; "-h" counts as "help".
  bool switch_given(std::string_view name) const;

  // The option's value, or "missing {name} — usage: vellumo {usage}".
  [[nodiscard]] std::expected<std::string, std::string> require_value(std::string_view name, std::string_view usage) const;
  // The positional at `index` (0 is the first after the command word), or "usage: vellumo {usage}".
  [[nodiscard]] std::expected<std::string, std::string> require_positional(std::size_t index, std::string_view usage) const;

 private:
  std::vector<std::string> m_positionals;
  std::optional<std::string> m_command;
  std::map<std::string, std::string, std::less<>> m_values;
  std::set<std::string, std::less<>> m_switches;
};

}  // namespace args
