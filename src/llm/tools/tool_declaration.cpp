// Tool schemas, the name rule and validation.
#include "llm/tools/tool_declaration.h"

#include "core/util/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace llm::tools {

std::string_view param_kind_name(ToolParamKind kind) {
  switch (kind) {
    case ToolParamKind::String: return "string";
    case ToolParamKind::Object: return "object";
    case ToolParamKind::Boolean: return "boolean";
    case ToolParamKind::Integer: return "integer";
  }
  // With no default case, a compiler can warn when a new kind lacks a name. Only a value outside
  // the enumerators gets here.
  return "string";
}

ToolSpec ToolSpec::make(std::string_view name, std::string_view description) {
  return {.name = std::string(name), .description = std::string(description)};
}

nlohmann::json ToolSpec::parameters() const {
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const ToolParam& param : params) {
    // Assigning by key means a repeated name would keep only its last entry here, yet could stand
    // twice in the required list. This relies on validate() having refused repeats.
    properties[param.name] = {{"type", param_kind_name(param.kind)}, {"description", param.description}};
    if (param.required) required.push_back(param.name);
  }
  nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

nlohmann::json ToolSpec::openai_shape() const {
  // The JSON library reads a braced list as an object when each element is a pair that starts with
  // a string, and as an array otherwise, so one malformed pair would change the whole shape.
  return {{"type", "function"},
          {"function", {{"name", name}, {"description", description}, {"parameters", parameters()}}}};
}

nlohmann::json ToolSpec::anthropic_shape() const {
  return {{"name", name}, {"description", description}, {"input_schema", parameters()}};
}

bool is_valid_tool_name(std::string_view name) {
  // The empty check must come first, since front() on an empty view is undefined.
  if (name.empty() || name.size() > TOOL_NAME_LIMIT) return false;
  if (name.front() < 'a' || name.front() > 'z') return false;
  // Plain ranges do not depend on the locale, and a non-ASCII byte falls outside them whether char
  // is signed or not. "read_2" passes; "Read" and "2read" already failed on the first character.
  return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

Result<void> ToolSpec::validate() const {
  // Checked first, so the later messages quote a tool name known to be well formed.
  if (!is_valid_tool_name(name)) {
    return std::unexpected(LlmError::config(fmt::format(
        "tool name '{}' must be lowercase snake_case and at most {} characters", name, TOOL_NAME_LIMIT)));
  }
  if (core::util::trim(description).empty()) {
    return std::unexpected(LlmError::config(fmt::format("tool '{}' has no description", name)));
  }
  for (auto param = params.begin(); param != params.end(); ++param) {
    if (!is_valid_tool_name(param->name)) {
      return std::unexpected(LlmError::config(fmt::format(
          "tool '{}' has a parameter named '{}', which is not lowercase snake_case", name, param->name)));
    }
    // Looks only at the parameters before this one, so for a, b, a the error comes at the third,
    // and no parameter is compared with itself.
    const bool repeated =
        std::any_of(params.begin(), param, [&](const ToolParam& earlier) { return earlier.name == param->name; });
    if (repeated) {
      return std::unexpected(LlmError::config(fmt::format("tool '{}' declares '{}' twice", name, param->name)));
    }
    if (core::util::trim(param->description).empty()) {
      return std::unexpected(
          LlmError::config(fmt::format("tool '{}' parameter '{}' has no description", name, param->name)));
    }
  }
  return {};
}

Result<void> ToolSpec::validate_all(std::span<const ToolSpec> declarations) {
  for (auto declaration = declarations.begin(); declaration != declarations.end(); ++declaration) {
    // Each declaration is validated and then compared with the earlier ones before the next is
    // looked at, so a repeated name in the second is reported ahead of a bad third.
    if (auto valid = declaration->validate(); !valid) return valid;
    const bool repeated =
        std::any_of(declarations.begin(), declaration, [&](const ToolSpec& earlier) { return earlier.name == declaration->name; });
    if (repeated) {
      return std::unexpected(LlmError::config(fmt::format("two tools are both named '{}'", declaration->name)));
    }
  }
  return {};
}

}  // namespace llm::tools
