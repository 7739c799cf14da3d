// The argument grammar: "-h", plain words, --name=value for any name, and the fixed vocabulary of
// value options and switches. Every argument is UTF-8 text. The first refusal ends the walk.
#include "args.h"

#include "core/util/utf8.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace args {
namespace {

// `method` and `params` are accepted and stored although no command reads them.
constexpr std::array<std::string_view, 21> VALUE_OPTIONS = {
    "id",    "key",   "out",    "log",    "ref",    "auth",   "kind",   "name",    "tool",     "model",   "title",
    "thread", "system", "bundle", "method", "params", "search", "tokens", "confirm", "provider", "base-url"};

constexpr std::array<std::string_view, 8> SWITCHES = {"help",    "json",      "no-save",      "refresh",
                                                      "no-tools", "key-stdin", "tokens-stdin", "allow-elevation"};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Views print text and export writes bytes: a value that is not UTF-8 would show differently in
// each, so it never gets past the parse. The refusal cannot quote it, so it names where it stood.
std::unexpected<std::string> not_utf8_argument(std::size_t index) {
  return std::unexpected(fmt::format("argument {} is not valid UTF-8 — pass it as UTF-8 text", index + 1));
}

std::unexpected<std::string> not_utf8_value(std::string_view name) {
  return std::unexpected(fmt::format("the value of --{} is not valid UTF-8 — pass it as UTF-8 text", name));
}

}  // namespace

std::expected<Args, std::string> Args::parse(std::span<const std::string> arguments) {
  Args parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool valid = core::util::is_valid_utf8(argument);
    if (argument == "-h") {
      parsed.m_switches.insert("help");
      continue;
    }
    if (!argument.starts_with("--")) {
      if (!valid) return not_utf8_argument(i);
      if (parsed.m_command) parsed.m_positionals.push_back(argument);
      else parsed.m_command = argument;
      continue;
    }
    std::string_view name = std::string_view(argument).substr(2);
    if (auto equals = name.find('='); equals != std::string_view::npos) {
      if (!valid) {
        if (!core::util::is_valid_utf8(name.substr(0, equals))) return not_utf8_argument(i);
        return not_utf8_value(name.substr(0, equals));
      }
      parsed.m_values.insert_or_assign(std::string(name.substr(0, equals)), std::string(name.substr(equals + 1)));
    } else if (!valid) {
      return not_utf8_argument(i);
    } else if (contains(VALUE_OPTIONS, name)) {
      if (i + 1 == arguments.size()) return std::unexpected(fmt::format("--{} needs a value", name));
      if (!core::util::is_valid_utf8(arguments[i + 1])) return not_utf8_value(name);
      parsed.m_values.insert_or_assign(std::string(name), arguments[++i]);
    } else if (contains(SWITCHES, name)) {
      parsed.m_switches.insert(std::string(name));
    } else {
      return std::unexpected(fmt::format("unknown option --{} — run `vellumo --help`", name));
    }
  }
  return parsed;
}

std::optional<std::string> Args::value(std::string_view name) const {
  auto found = m_values.find(name);
  if (found == m_values.end()) return std::nullopt;
  return found->second;
}

bool Args::switch_given(std::string_view name) const { return m_switches.contains(name); }

std::expected<std::string, std::string> Args::require_value(std::string_view name, std::string_view usage) const {
  if (auto given = value(name)) return *std::move(given);
  return std::unexpected(fmt::format("missing {} — usage: vellumo {}", name, usage));
}

std::expected<std::string, std::string> Args::require_positional(std::size_t index, std::string_view usage) const {
  if (index < m_positionals.size()) return m_positionals[index];
  return std::unexpected(fmt::format("usage: vellumo {}", usage));
}

}  // namespace args
