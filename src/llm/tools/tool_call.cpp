// Parsing a tool call's argument text.
#include "llm/tools/tool_call.h"

#include "core/util/text.h"

#include <fmt/format.h>

namespace llm {

Result<nlohmann::json> ToolCall::arguments_json() const {
  const std::string_view text = util::trim(arguments);
  if (text.empty()) return nlohmann::json::object();
  try {
    // parse() refuses text after the document, so "{} x" is an error, not a silent truncation.
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(
        LlmError::provider(fmt::format("the model called '{}' with arguments that are not JSON: {}", name, e.what())));
  }
}

}  // namespace llm
