// Parsing a tool call's argument text.
#include "llm/tools/tool_call.h"

#include "core/json/parse.h"
#include "core/util/text.h"

#include <fmt/format.h>

namespace llm::tools {

Result<nlohmann::json> ToolCall::arguments_json() const {
  const std::string_view text = core::util::trim(arguments);
  if (text.empty()) return nlohmann::json::object();
  // The reader refuses text after the document, so "{} x" is an error, not a silent truncation.
  auto value = core::json::parse(text);
  if (!value) {
    return std::unexpected(
        LlmError::provider(fmt::format("the model called '{}' with arguments that are not JSON: {}", name, value.error())));
  }
  return std::move(*value);
}

}  // namespace llm::tools
