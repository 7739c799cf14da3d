#include "agent/execute.h"

#include "agent/tool_catalogue.h"
#include "core/json/view_json.h"
#include "core/util/text.h"
#include "llm/llm.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

namespace agent::execute {
namespace {

using host::AgentHost;
using host::HostAnswer;
using nlohmann::json;

// "Text" in an answer means a JSON string; a key of another type counts as absent.
std::optional<std::string> answer_text(const json& answer, std::string_view key) {
  if (!answer.is_object()) return std::nullopt;
  const auto found = answer.find(key);
  if (found == answer.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string text_or(const json& answer, std::string_view key, std::string_view fallback) {
  return answer_text(answer, key).value_or(std::string(fallback));
}

bool answer_true(const json& answer, std::string_view key) {
  if (!answer.is_object()) return false;
  const auto found = answer.find(key);
  return found != answer.end() && found->is_boolean() && found->get<bool>();
}

std::size_t array_size(const json& answer, std::string_view key) {
  if (!answer.is_object()) return 0;
  const auto found = answer.find(key);
  return found != answer.end() && found->is_array() ? found->size() : 0;
}

// The answer's "bytes" when it is a non-negative integer, else 0.
std::uint64_t answer_bytes(const json& answer) {
  if (!answer.is_object()) return 0;
  const auto found = answer.find("bytes");
  if (found == answer.end()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return 0;
}

template <class Summary>
ToolOutcome answered(const HostAnswer& answer, Summary&& summary) {
  if (!answer) return ToolOutcome::refused(answer.error());
  return ToolOutcome::success(render(*answer), summary(*answer));
}

std::expected<std::optional<bool>, std::string> optional_bool(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end() || found->is_null()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>();
  return std::unexpected(fmt::format("'{}' must be true or false", param));
}

ToolOutcome run_session_surfaces(AgentHost& host, const json&) {
  return ToolOutcome::success(render(host.session_surfaces()), "reported the open surfaces of this window");
}

ToolOutcome run_surfaces_list(AgentHost& host, const json&) {
  return answered(host.surfaces(), [](const json& a) {
    return fmt::format("listed {} installed surface(s)", array_size(a, "surfaces"));
  });
}

ToolOutcome run_surface_read(AgentHost& host, const json& args) {
  auto surface_id = required_str(args, "surface_id");
  if (!surface_id) return ToolOutcome::refused(surface_id.error());
  auto path = required_str(args, "path");
  if (!path) return ToolOutcome::refused(path.error());
  const HostAnswer answer = host.surface_read(*surface_id, *path);
  if (!answer) return ToolOutcome::refused(answer.error());
  // The file's own text goes to the model, not the JSON around it.
  const auto text = answer_text(*answer, "text");
  return ToolOutcome::success(text ? *text : render(*answer),
                              fmt::format("read {}/{} ({} bytes)", *surface_id, *path, answer_bytes(*answer)));
}

ToolOutcome run_surface_call(AgentHost& host, const json& args) {
  auto surface_id = required_str(args, "surface_id");
  if (!surface_id) return ToolOutcome::refused(surface_id.error());
  auto method = required_str(args, "method");
  if (!method) return ToolOutcome::refused(method.error());
  auto params = optional_object(args, "params");
  if (!params) return ToolOutcome::refused(params.error());
  const HostAnswer answer = host.surface_call(*surface_id, *method, *params);
  if (!answer) return ToolOutcome::refused(fmt::format("{}: {}", *surface_id, answer.error()));
  return ToolOutcome::success(render(*answer), fmt::format("called {} on {}", *method, *surface_id));
}

ToolOutcome run_surface_create(AgentHost& host, const json& args) {
  auto id = required_str(args, "id");
  if (!id) return ToolOutcome::refused(id.error());
  const auto name = optional_str(args, "name");
  const auto dir = optional_str(args, "dir");
  return answered(host.surface_create(*id, name, dir), [](const json& a) {
    return fmt::format("created the bundle at {}", text_or(a, "bundle_root", "the new folder"));
  });
}

ToolOutcome run_surface_clone(AgentHost& host, const json& args) {
  auto url = required_str(args, "url");
  if (!url) return ToolOutcome::refused(url.error());
  const auto ref = optional_str(args, "ref");
  const auto name = optional_str(args, "name");
  return answered(host.surface_clone(*url, ref, name), [&](const json& a) {
    return fmt::format("{} {} at {}", text_or(a, "action", "cloned"), *url, text_or(a, "folder", "the workbench"));
  });
}

ToolOutcome run_surface_write(AgentHost& host, const json& args) {
  auto bundle = required_str(args, "bundle");
  if (!bundle) return ToolOutcome::refused(bundle.error());
  auto path = required_str(args, "path");
  if (!path) return ToolOutcome::refused(path.error());
  auto content = required_str(args, "content");
  if (!content) return ToolOutcome::refused(content.error());
  return answered(host.surface_write(*bundle, *path, *content), [&](const json& a) {
    return fmt::format("{} {}/{} ({} bytes)", answer_true(a, "replaced") ? "replaced" : "wrote", *bundle,
                       text_or(a, "path", *path), answer_bytes(a));
  });
}

ToolOutcome run_surface_build(AgentHost& host, const json& args) {
  auto folder = required_str(args, "folder");
  if (!folder) return ToolOutcome::refused(folder.error());
  return answered(host.surface_build(*folder), [&](const json& a) {
    if (answer_true(a, "ok")) return fmt::format("built {} in {} step(s)", *folder, array_size(a, "steps"));
    return fmt::format("the build of {} stopped at {}", *folder, text_or(a, "failed_step", ""));
  });
}

ToolOutcome run_surface_install(AgentHost& host, const json& args) {
  auto bundle = required_str(args, "bundle");
  if (!bundle) return ToolOutcome::refused(bundle.error());
  return answered(host.surface_install(*bundle), [&](const json& a) {
    return fmt::format("installed {}", text_or(a, "surface_id", *bundle));
  });
}

ToolOutcome run_surface_upgrade(AgentHost& host, const json& args) {
  auto surface_id = required_str(args, "surface_id");
  if (!surface_id) return ToolOutcome::refused(surface_id.error());
  return answered(host.surface_upgrade(*surface_id), [&](const json& a) {
    if (answer_true(a, "built"))
      return fmt::format("upgraded {} from {}", *surface_id, text_or(a, "workbench", "the workbench"));
    return fmt::format("the rebuild of {} failed, it is still installed", *surface_id);
  });
}

ToolOutcome run_surface_remove(AgentHost& host, const json& args) {
  auto surface_id = required_str(args, "surface_id");
  if (!surface_id) return ToolOutcome::refused(surface_id.error());
  return answered(host.surface_remove(*surface_id), [&](const json& a) {
    if (answer_true(a, "removed")) return fmt::format("removed {}; its workbench folder was kept", *surface_id);
    return fmt::format("{} was not installed", *surface_id);
  });
}

ToolOutcome run_palette_list(AgentHost& host, const json&) {
  return answered(host.palette_list(), [](const json& a) {
    std::string active = "none";
    if (a.is_object()) {
      const auto found = a.find("active");
      if (found != a.end()) active = text_or(*found, "palette_id", "none");
    }
    return fmt::format("{} palette(s), using {}", array_size(a, "palettes"), active);
  });
}

ToolOutcome run_palette_set(AgentHost& host, const json& args) {
  auto palette_id = required_str(args, "palette_id");
  if (!palette_id) return ToolOutcome::refused(palette_id.error());
  const auto name = optional_str(args, "name");
  // Declared required for the model, yet a call without tokens is accepted as an empty set.
  auto tokens = optional_object(args, "tokens");
  if (!tokens) return ToolOutcome::refused(tokens.error());
  auto active = optional_bool(args, "active");
  if (!active) return ToolOutcome::refused(active.error());
  return answered(host.palette_set(*palette_id, name, *tokens, *active), [&](const json& a) {
    const std::string id = text_or(a, "palette_id", *palette_id);
    if (answer_true(a, "active")) return fmt::format("saved {} and made it the live palette", id);
    return fmt::format("saved {}", id);
  });
}

ToolOutcome run_preference_set(AgentHost& host, const json& args) {
  auto key = required_str(args, "key");
  if (!key) return ToolOutcome::refused(key.error());
  auto value = required_str(args, "value");
  if (!value) return ToolOutcome::refused(value.error());
  return answered(host.preference_set(*key, *value), [&](const json& a) {
    return fmt::format("remembered {} = {}", *key, text_or(a, "value", *value));
  });
}

struct ToolRunner {
  std::string_view name;
  ToolOutcome (*run)(AgentHost&, const json&);
};

// Catalogue order, the order of the AgentHost operations.
constexpr std::array<ToolRunner, 14> RUNNERS = {{
    {"session_surfaces", run_session_surfaces}, {"surfaces_list", run_surfaces_list},
    {"surface_read", run_surface_read},         {"surface_call", run_surface_call},
    {"surface_create", run_surface_create},     {"surface_clone", run_surface_clone},
    {"surface_write", run_surface_write},       {"surface_build", run_surface_build},
    {"surface_install", run_surface_install},   {"surface_upgrade", run_surface_upgrade},
    {"surface_remove", run_surface_remove},     {"palette_list", run_palette_list},
    {"palette_set", run_palette_set},           {"preference_set", run_preference_set},
}};

std::string joined_names(const std::vector<llm::ToolSpec>& declarations) {
  std::vector<std::string_view> names;
  for (const auto& declaration : declarations) names.push_back(declaration.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

std::string param_names(const llm::ToolSpec& declaration) {
  if (declaration.params.empty()) return "no arguments";
  std::vector<std::string_view> names;
  for (const auto& param : declaration.params) names.push_back(param.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

std::string render(const json& value) { return core::json::pretty(value); }

std::string one_line(std::string_view text, std::size_t limit) {
  std::string line;
  bool gap = false;
  for (std::string_view rest = text; !rest.empty();) {
    std::string_view character = util::utf8_first_chars(rest, 1);
    if (character.empty()) character = rest.substr(0, 1);
    rest.remove_prefix(character.size());
    if (util::trim(character).empty()) {
      gap = !line.empty();
      continue;
    }
    if (gap) line += ' ';
    gap = false;
    line += character;
  }
  if (util::utf8_length(line) <= limit) return line;
  if (limit == 0) return {};
  std::string cut(util::utf8_first_chars(line, limit - 1));
  cut += "…";
  return cut;
}

std::expected<std::string, std::string> required_str(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end()) return std::unexpected(fmt::format("'{}' is required", param));
  if (!found->is_string()) return std::unexpected(fmt::format("'{}' must be a string", param));
  const std::string_view trimmed = util::trim(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::unexpected(fmt::format("'{}' must not be empty", param));
  return std::string(trimmed);
}

std::optional<std::string> optional_str(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return util::trimmed_or_none(found->get_ref<const std::string&>());
}

std::expected<json, std::string> optional_object(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end() || found->is_null()) return json::object();
  if (found->is_object()) return *found;
  return std::unexpected(fmt::format("'{}' must be a JSON object", param));
}

ToolOutcome execute(AgentHost& host, const llm::ToolCall& call) {
  const std::vector<llm::ToolSpec> declarations = tool_specs();
  const auto declaration = std::ranges::find_if(declarations, [&](const llm::ToolSpec& s) { return s.name == call.name; });
  if (declaration == declarations.end())
    return ToolOutcome::refused(
        fmt::format("Vellumo has no tool '{}'. The tools are: {}.", call.name, joined_names(declarations)));

  auto args = call.arguments_json();
  if (!args) return ToolOutcome::refused(args.error().text());
  if (!args->is_object())
    return ToolOutcome::refused(fmt::format("'{}' takes a JSON object of arguments, not a bare value", call.name));
  // nlohmann's objects iterate in byte-wise sorted key order, the order the refusal is defined in.
  for (const auto& [key, value] : args->items()) {
    const bool declared = std::ranges::any_of(declaration->params, [&](const auto& p) { return p.name == key; });
    if (!declared)
      return ToolOutcome::refused(
          fmt::format("'{}' has no argument '{}'. It takes: {}.", call.name, key, param_names(*declaration)));
  }

  const auto runner = std::ranges::find_if(RUNNERS, [&](const ToolRunner& r) { return r.name == call.name; });
  assert(runner != RUNNERS.end() && "every catalogue tool has a runner");
  return runner->run(host, *args);
}

}  // namespace agent::execute
