// Running one call: the tool is found in the tool table, its arguments are checked against the
// table's parameters, and the row's runner does the rest.
#include "agent/execute.h"

#include "agent/tool_catalogue.h"
#include "core/json/view_json.h"
#include "core/util/text.h"
#include "llm/llm.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace agent::execute {
namespace {

using host::AgentHost;
using nlohmann::json;

std::string joined_names(std::span<const Tool> table) {
  std::vector<std::string_view> names;
  for (const Tool& tool : table) names.push_back(tool.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

// The result completes the sentence "It takes: ..." in execute(), so an empty list still needs
// words.
std::string param_names(const Tool& tool) {
  if (tool.params.empty()) return "no arguments";
  std::vector<std::string_view> names;
  for (const auto& param : tool.params) names.push_back(param.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

std::string render(const json& value) { return core::json::pretty(value); }

// Folds each run of whitespace into one space, drops it at both ends, and cuts to at most limit
// characters, not bytes. "  a \n b " becomes "a b"; "hello world" with a limit of 8 becomes "hello
// w" plus the ellipsis, which counts as the eighth character.
std::string one_line(std::string_view text, std::size_t limit) {
  std::string line;
  bool gap = false;
  for (std::string_view rest = text; !rest.empty();) {
    std::string_view character = core::util::utf8_first_chars(rest, 1);
    // Taking a single byte when no character comes back guarantees that rest shrinks and the loop
    // ends.
    if (character.empty()) character = rest.substr(0, 1);
    rest.remove_prefix(character.size());
    if (core::util::trim(character).empty()) {
      // The space is only noted here and written when another character follows, so none is left
      // at the end; with line still empty, leading whitespace is dropped.
      gap = !line.empty();
      continue;
    }
    if (gap) line += ' ';
    gap = false;
    line += character;
  }
  if (core::util::utf8_length(line) <= limit) return line;
  if (limit == 0) return {};
  std::string cut(core::util::utf8_first_chars(line, limit - 1));
  cut += "…";
  return cut;
}

std::expected<std::string, std::string> required_str(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end()) return std::unexpected(fmt::format("'{}' is required", param));
  if (!found->is_string()) return std::unexpected(fmt::format("'{}' must be a string", param));
  const std::string_view trimmed = core::util::trim(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::unexpected(fmt::format("'{}' must not be empty", param));
  // Copied because trimmed is a view into args.
  return std::string(trimmed);
}

// A value of the wrong type counts as absent here, where required_str() reports it as an error.
std::optional<std::string> optional_str(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return core::util::trimmed_or_none(found->get_ref<const std::string&>());
}

// Missing and null both give an empty object, so a runner need not tell them apart; any other type
// is an error.
std::expected<json, std::string> optional_object(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end() || found->is_null()) return json::object();
  if (found->is_object()) return *found;
  return std::unexpected(fmt::format("'{}' must be a JSON object", param));
}

// By the time a runner is called, its arguments are an object holding only declared names. Missing
// or mistyped values are not checked here; the helpers above report those.
ToolOutcome execute(AgentHost& host, const llm::tools::ToolCall& call) {
  const std::span<const Tool> table = tool_table();
  const auto tool = std::ranges::find_if(table, [&](const Tool& t) { return t.name == call.name; });
  if (tool == table.end())
    return ToolOutcome::refused(
        fmt::format("Vellumo has no tool '{}'. The tools are: {}.", core::util::excerpt(call.name), joined_names(table)));

  auto args = call.arguments_json();
  if (!args) return ToolOutcome::refused(args.error().text());
  // Needed before the loop: items() on an array yields indexes as keys, so [1] would be refused
  // for having no argument '0'.
  if (!args->is_object())
    return ToolOutcome::refused(fmt::format("'{}' takes a JSON object of arguments, not a bare value", call.name));
  // nlohmann's objects iterate in byte-wise sorted key order, the order the refusal is defined in.
  for (const auto& [key, value] : args->items()) {
    // One undeclared name refuses the whole call before anything runs. If {"b":1,"a":2} has
    // neither declared, the refusal names 'a'.
    const bool declared = std::ranges::any_of(tool->params, [&](const auto& p) { return p.name == key; });
    if (!declared)
      return ToolOutcome::refused(
          fmt::format("'{}' has no argument '{}'. It takes: {}.", call.name, core::util::excerpt(key), param_names(*tool)));
  }
  return tool->run(host, *args);
}

}  // namespace agent::execute
