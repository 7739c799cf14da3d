// The fourteen runners: each reads its tool's arguments in order, calls its one host operation
// and builds the outcome's summary from the answer. Only the tool table names them.
#include "agent/tool_runners.h"

#include "agent/execute.h"

#include <fmt/format.h>

#include <cstdint>

namespace agent::runners {
namespace {

using host::AgentHost;
using host::HostAnswer;
using nlohmann::json;
using execute::optional_object;
using execute::optional_str;
using execute::render;
using execute::required_str;

// "Text" in an answer means a JSON string; a key of another type counts as absent.
std::optional<std::string> answer_text(const json& answer, std::string_view key) {
  // An answer that is an array or a bare string gives none, just like an object without the key.
  if (!answer.is_object()) return std::nullopt;
  const auto found = answer.find(key);
  if (found == answer.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The fallback stands in for a missing or non-string value, but an empty string in the answer is
// kept as it is.
std::string text_or(const json& answer, std::string_view key, std::string_view fallback) {
  return answer_text(answer, key).value_or(std::string(fallback));
}

// Only a JSON true counts: 1, "true", null and a missing key all read as false, so a caller's
// false branch also covers an answer that leaves the key out.
bool answer_true(const json& answer, std::string_view key) {
  if (!answer.is_object()) return false;
  const auto found = answer.find(key);
  return found != answer.end() && found->is_boolean() && found->get<bool>();
}

// A missing key and a value that is not an array both count as 0, so a summary saying 0 does not
// prove that the host sent an empty list.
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
  // Parsed JSON stores 12 as unsigned and is taken here. A value built from a signed C++ integer
  // is stored as signed and needs the next test, where 12 passes and -1 falls through to 0. A
  // float such as 12.0 also gives 0.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return 0;
}

// The common ending of the runners: a host error becomes the refusal text unchanged, and an answer
// is rendered whole with a one-line summary beside it. The summary callback runs only when there
// is an answer, and before this returns, so it may capture the runner's locals by reference.
template <class Summary>
ToolOutcome answered(const HostAnswer& answer, Summary&& summary) {
  if (!answer) return ToolOutcome::refused(answer.error());
  return ToolOutcome::success(render(*answer), summary(*answer));
}

// There are two layers to unwrap: the outer error means a value of the wrong type, while an inner
// empty value means the argument was absent or null. False stays distinct from absent.
std::expected<std::optional<bool>, std::string> optional_bool(const json& args, std::string_view param) {
  const auto found = args.find(param);
  if (found == args.end() || found->is_null()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>();
  return std::unexpected(fmt::format("'{}' must be true or false", param));
}

}  // namespace

// There is no refusal path here: the host's reply is rendered directly instead of being tested for
// an error first.
ToolOutcome session_surfaces(AgentHost& host, const json&) {
  return ToolOutcome::success(render(host.session_surfaces()), "reported the open surfaces of this window");
}

ToolOutcome surfaces_list(AgentHost& host, const json&) {
  return answered(host.surfaces(), [](const json& a) {
    return fmt::format("listed {} installed surface(s)", array_size(a, "surfaces"));
  });
}

// Arguments are checked one by one and the first bad one ends the call, so the host is not reached
// with half of them. The result is built by hand, because answered() would render the whole JSON.
ToolOutcome surface_read(AgentHost& host, const json& args) {
  auto surface_id = required_str(args, "surface_id");
  if (!surface_id) return ToolOutcome::refused(surface_id.error());
  auto path = required_str(args, "path");
  if (!path) return ToolOutcome::refused(path.error());
  const HostAnswer answer = host.surface_read(*surface_id, *path);
  if (!answer) return ToolOutcome::refused(answer.error());
  // The file's own text goes to the model, not the JSON around it.
  const auto text = answer_text(*answer, "text");
  // Without a "text" string the whole answer is rendered instead. The size comes from the answer's
  // "bytes" and not from the text's length, so an answer that lacks it is summarised as 0 bytes.
  return ToolOutcome::success(text ? *text : render(*answer),
                              fmt::format("read {}/{} ({} bytes)", *surface_id, *path, answer_bytes(*answer)));
}

// This differs from answered() in one point: a host error is prefixed with the surface's id, so
// "no such method" from surface notes is refused as "notes: no such method".
ToolOutcome surface_call(AgentHost& host, const json& args) {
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

ToolOutcome surface_create(AgentHost& host, const json& args) {
  auto id = required_str(args, "id");
  if (!id) return ToolOutcome::refused(id.error());
  // Neither optional value is tested here; whatever optional_str yields goes on to the host.
  const auto name = optional_str(args, "name");
  const auto dir = optional_str(args, "dir");
  return answered(host.surface_create(*id, name, dir), [&](const json& a) {
    // An official id is answered with what to clone instead, and nothing is scaffolded.
    if (a.is_object() && a.contains("created") && a["created"].is_boolean() && !a["created"].get<bool>()) {
      // A missing "official" becomes an empty object, and text_or also accepts a value that is no
      // object, so the sentence then falls back to "in the curated index".
      const json official = a.value("official", json::object());
      return fmt::format("created nothing: '{}' is an official surface ({}), and cloning it is the human's call",
                         text_or(a, "surface_id", *id), text_or(official, "repo", "in the curated index"));
    }
    // Also reached when "created" is missing or not a boolean: only an explicit false is reported
    // as nothing created.
    return fmt::format("created the bundle at {}", text_or(a, "bundle_root", "the new folder"));
  });
}

ToolOutcome surface_clone(AgentHost& host, const json& args) {
  auto url = required_str(args, "url");
  if (!url) return ToolOutcome::refused(url.error());
  const auto ref = optional_str(args, "ref");
  const auto name = optional_str(args, "name");
  return answered(host.surface_clone(*url, ref, name), [&](const json& a) {
    // The verb and the folder come from the answer; if it has neither, the summary reads "cloned",
    // the url, then "at the workbench".
    return fmt::format("{} {} at {}", text_or(a, "action", "cloned"), *url, text_or(a, "folder", "the workbench"));
  });
}

ToolOutcome surface_write(AgentHost& host, const json& args) {
  auto bundle = required_str(args, "bundle");
  if (!bundle) return ToolOutcome::refused(bundle.error());
  auto path = required_str(args, "path");
  if (!path) return ToolOutcome::refused(path.error());
  auto content = required_str(args, "content");
  if (!content) return ToolOutcome::refused(content.error());
  // The summary prefers the path named in the answer over the requested one, and says "wrote"
  // unless the answer has "replaced" set to true.
  return answered(host.surface_write(*bundle, *path, *content), [&](const json& a) {
    return fmt::format("{} {}/{} ({} bytes)", answer_true(a, "replaced") ? "replaced" : "wrote", *bundle,
                       text_or(a, "path", *path), answer_bytes(a));
  });
}

ToolOutcome surface_build(AgentHost& host, const json& args) {
  auto folder = required_str(args, "folder");
  if (!folder) return ToolOutcome::refused(folder.error());
  // A build that fails is still a successful outcome, since the host did answer: the failure shows
  // in the summary and the rendered answer. Only a host error makes it a refusal.
  return answered(host.surface_build(*folder), [&](const json& a) {
    if (answer_true(a, "ok")) return fmt::format("built {} in {} step(s)", *folder, array_size(a, "steps"));
    return fmt::format("the build of {} stopped at {}", *folder, text_or(a, "failed_step", ""));
  });
}

ToolOutcome surface_install(AgentHost& host, const json& args) {
  auto bundle = required_str(args, "bundle");
  if (!bundle) return ToolOutcome::refused(bundle.error());
  // The answer's surface id is preferred; the bundle argument is named when the answer has none.
  return answered(host.surface_install(*bundle), [&](const json& a) {
    return fmt::format("installed {}", text_or(a, "surface_id", *bundle));
  });
}

ToolOutcome surface_upgrade(AgentHost& host, const json& args) {
  auto surface_id = required_str(args, "surface_id");
  if (!surface_id) return ToolOutcome::refused(surface_id.error());
  // As with a build, a failed rebuild is an answered call and not a refusal, and a missing "built"
  // is reported as a failure.
  return answered(host.surface_upgrade(*surface_id), [&](const json& a) {
    if (answer_true(a, "built"))
      return fmt::format("upgraded {} from {}", *surface_id, text_or(a, "workbench", "the workbench"));
    return fmt::format("the rebuild of {} failed, it is still installed", *surface_id);
  });
}

ToolOutcome surface_remove(AgentHost& host, const json& args) {
  auto surface_id = required_str(args, "surface_id");
  if (!surface_id) return ToolOutcome::refused(surface_id.error());
  // Removing a surface that was not installed also counts as success and differs only in its
  // summary.
  return answered(host.surface_remove(*surface_id), [&](const json& a) {
    if (answer_true(a, "removed")) return fmt::format("removed {}; its workbench folder was kept", *surface_id);
    return fmt::format("{} was not installed", *surface_id);
  });
}

ToolOutcome palette_list(AgentHost& host, const json&) {
  return answered(host.palette_list(), [](const json& a) {
    std::string active = "none";
    if (a.is_object()) {
      const auto found = a.find("active");
      // "active" may be null or lack a "palette_id"; text_or turns both into "none", the same text
      // as when the key is absent.
      if (found != a.end()) active = text_or(*found, "palette_id", "none");
    }
    return fmt::format("{} palette(s), using {}", array_size(a, "palettes"), active);
  });
}

ToolOutcome palette_set(AgentHost& host, const json& args) {
  auto palette_id = required_str(args, "palette_id");
  if (!palette_id) return ToolOutcome::refused(palette_id.error());
  const auto name = optional_str(args, "name");
  // Declared required for the model, yet a call without tokens is accepted as an empty set.
  auto tokens = optional_object(args, "tokens");
  if (!tokens) return ToolOutcome::refused(tokens.error());
  auto active = optional_bool(args, "active");
  if (!active) return ToolOutcome::refused(active.error());
  // The inner optional is passed on, so the host can tell an omitted "active" from an explicit
  // false.
  return answered(host.palette_set(*palette_id, name, *tokens, *active), [&](const json& a) {
    const std::string id = text_or(a, "palette_id", *palette_id);
    // Whether the palette went live is read from the answer, not from the flag that was asked for.
    if (answer_true(a, "active")) return fmt::format("saved {} and made it the live palette", id);
    return fmt::format("saved {}", id);
  });
}

ToolOutcome preference_set(AgentHost& host, const json& args) {
  auto key = required_str(args, "key");
  if (!key) return ToolOutcome::refused(key.error());
  auto value = required_str(args, "value");
  if (!value) return ToolOutcome::refused(value.error());
  // The summary shows the value the answer reports, which need not equal the one sent; the
  // argument is only the fallback.
  return answered(host.preference_set(*key, *value), [&](const json& a) {
    return fmt::format("remembered {} = {}", *key, text_or(a, "value", *value));
  });
}

}  // namespace agent::runners
