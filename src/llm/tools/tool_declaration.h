// The tools offered to the model: their declaration, the name rule, validation and the two JSON
// shapes the dialects expect. Schemas are free-form objects, so their keys come out sorted.
#pragma once

#include "llm/llm_error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace llm::tools {

inline constexpr std::size_t TOOL_NAME_LIMIT = 64;

enum class ToolParamKind { String, Object, Boolean, Integer };

// The JSON-schema type name: "string", "object", "boolean" or "integer".
[[nodiscard]] std::string_view param_kind_name(ToolParamKind kind);

struct ToolParam {
  std::string name = {};
  std::string description = {};
  ToolParamKind kind = ToolParamKind::String;
  bool required = false;

  bool operator==(const ToolParam&) const = default;
};

struct ToolSpec {
  std::string name = {};
  std::string description = {};
  std::vector<ToolParam> params = {};  // declaration order

  // A declaration with no parameters; callers append to `params`.
  [[nodiscard]] static ToolSpec make(std::string_view name, std::string_view description);

  // {"properties": {...}, "required": [...], "type": "object"}; "required" only when non-empty.
  nlohmann::json parameters() const;
  // {"function": {"description", "name", "parameters"}, "type": "function"}.
  nlohmann::json openai_shape() const;
  // {"description", "input_schema", "name"}.
  nlohmann::json anthropic_shape() const;

  // The first problem of this declaration as a Config error.
  [[nodiscard]] Result<void> validate() const;
  // Every declaration validated in order, then their names checked for repeats.
  [[nodiscard]] static Result<void> validate_all(std::span<const ToolSpec> declarations);

  bool operator==(const ToolSpec&) const = default;
};

// 1 to 64 bytes: a lowercase ASCII letter, then lowercase letters, digits or '_'.
[[nodiscard]] bool is_valid_tool_name(std::string_view name);

}  // namespace llm::tools
