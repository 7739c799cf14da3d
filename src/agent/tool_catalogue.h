// The fourteen tools a conversation turn offers the model, in the fixed catalogue order that the
// AgentHost operations follow. Their names, descriptions and parameters are what the model reads.
#pragma once

#include "llm/tools/tool_declaration.h"

#include <string_view>
#include <vector>

namespace agent {

// The one code host whose https repository addresses surface_clone accepts.
inline constexpr std::string_view CODE_HOST = "github.com";

// The catalogue, built afresh on every call.
std::vector<llm::ToolSpec> tool_specs();

}  // namespace agent
