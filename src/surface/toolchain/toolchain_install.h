// Installing a tool: exactly the fixed command the views show, step by step through the process
// runner, and only with approval when it asks for an administrator password.
#pragma once

#include "core/core_error.h"
#include "surface/toolchain/tool_env.h"
#include "surface/toolchain/toolchain.h"
#include "surface/toolchain/toolchain_views.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace surface::toolchain {

enum class Elevation { NotAllowed, Allowed };

// Runs the command's steps until one fails; a refusal (no command, no approval, a program not on
// PATH, a step that cannot start) is a CoreError::Surface at the data directory.
core::Result<toolchain::InstallRun> install_with(toolchain::Tool tool, toolchain::Os os, Elevation elevation,
                                                 const std::filesystem::path& data_dir,
                                                 const std::filesystem::path& log_path, const ToolEnv& env);

// The toolchain of this machine as the environment shows it.
toolchain::ToolchainView detect_view_with(toolchain::Os os, const ToolEnv& env);

// Checks the tool name, makes the data directory and installs; the message text on refusal.
std::expected<toolchain::InstallRunView, std::string> install_view_with(std::string_view tool,
                                                                              Elevation elevation,
                                                                              toolchain::Os os,
                                                                              const std::filesystem::path& data_dir,
                                                                              const ToolEnv& env);

}  // namespace surface::toolchain
