// Runs one tool call from the model: finds the tool, checks its arguments, calls the host and
// turns the answer into a ToolOutcome. It never fails: every problem is a refused outcome whose
// text goes back to the model in the next round.
#pragma once

#include "agent/host.h"
#include "agent/tool_outcome.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace llm::tools {
struct ToolCall;
}

namespace agent::execute {

// The outcome of one call; blocks for as long as the host operation takes.
[[nodiscard]] ToolOutcome execute(host::AgentHost& host, const llm::tools::ToolCall& call);

// Two-space pretty JSON; objects come out with sorted keys at every level.
[[nodiscard]] std::string render(const nlohmann::json& value);

// White-space runs collapsed to single blanks; longer than `limit` characters ends in "…".
[[nodiscard]] std::string one_line(std::string_view text, std::size_t limit);

// Argument readers over the arguments object; a refusal is the message for the model.
[[nodiscard]] std::expected<std::string, std::string> required_str(const nlohmann::json& args, std::string_view param);
[[nodiscard]] std::optional<std::string> optional_str(const nlohmann::json& args, std::string_view param);
[[nodiscard]] std::expected<nlohmann::json, std::string> optional_object(const nlohmann::json& args, std::string_view param);

}  // namespace agent::execute
