// The fourteen tools a conversation turn offers the model, in the fixed catalogue order that the
// AgentHost operations follow. Their names, descriptions and parameters are what the model reads;
// each row also names the runner that reads the call's arguments and calls its host operation.
#pragma once

#include "agent/tool_runners.h"
#include "llm/tools/tool_declaration.h"

#include <span>
#include <string_view>
#include <vector>

namespace agent {

// The one code host whose https repository addresses surface_clone accepts.
inline constexpr std::string_view CODE_HOST = "github.com";

struct ToolParamText {
  std::string_view name;
  llm::tools::ToolParamKind kind;
  bool required;
  std::string_view description;
};

// Whether a tool that succeeds changes which surfaces are installed, so every window re-reads them.
enum class ChangesSurfaces { No, Yes };

struct Tool {
  std::string_view name;
  std::string_view description;
  std::vector<ToolParamText> params;  // declaration order
  runners::Runner run;
  ChangesSurfaces changes_surfaces = ChangesSurfaces::No;
};

// The table, in catalogue order.
[[nodiscard]] std::span<const Tool> tool_table();

// The catalogue as declarations for the model, built afresh on every call.
[[nodiscard]] std::vector<llm::tools::ToolSpec> tool_specs();

// Whether the catalogue's tool of that name changes the installed surfaces when it succeeds; false
// for a name the catalogue does not hold.
[[nodiscard]] bool changes_surfaces(std::string_view tool_name);

}  // namespace agent
