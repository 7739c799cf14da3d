// A tool call the model asked for. Its arguments stay the JSON text the stream assembled; they
// are parsed on demand and never written back, so what the model sent is what is stored.
#pragma once

#include "llm/llm_error.h"

#include <nlohmann/json.hpp>

#include <string>

namespace llm::tools {

struct ToolCall {
  std::string id = {};         // the provider's call id, or "call_{index}" when it gave none
  std::string name = {};       // the tool's name
  std::string arguments = {};  // JSON text

  // The arguments as one JSON value (blank text is an empty object); a Provider error when the
  // text is not exactly one JSON document.
  [[nodiscard]] Result<nlohmann::json> arguments_json() const;

  bool operator==(const ToolCall&) const = default;
};

}  // namespace llm::tools
