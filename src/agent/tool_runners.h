// The runner of each tool: reads the call's arguments, calls the tool's host operation and turns
// the answer into a ToolOutcome. The tool table (tool_catalogue.cpp) ties each to its tool.
#pragma once

#include "agent/host.h"
#include "agent/tool_outcome.h"

#include <nlohmann/json.hpp>

namespace agent::runners {

// `args` is the call's arguments object, its keys already checked against the tool's parameters.
using Runner = ToolOutcome (*)(host::AgentHost& host, const nlohmann::json& args);

[[nodiscard]] ToolOutcome session_surfaces(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surfaces_list(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_read(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_call(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_create(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_clone(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_write(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_build(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_install(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_upgrade(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome surface_remove(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome palette_list(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome palette_set(host::AgentHost& host, const nlohmann::json& args);
[[nodiscard]] ToolOutcome preference_set(host::AgentHost& host, const nlohmann::json& args);

}  // namespace agent::runners
