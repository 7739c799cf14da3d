// The three tools surfaces need (git, bun, cargo): finding them, the one fixed install command
// per tool and operating system, and the note that explains a missing tool.
#pragma once

#include "surface/toolchain/tool_env.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surface::toolchain {

enum class Tool { Git, Bun, Cargo };
inline constexpr std::array<Tool, 3> TOOLS = {Tool::Git, Tool::Bun, Tool::Cargo};

enum class Os { MacOs, Linux, Windows };

// The operating system this build reports: the macOS build says "macos", this one "linux".
#if defined(__APPLE__)
inline constexpr Os BUILD_OS = Os::MacOs;
#else
inline constexpr Os BUILD_OS = Os::Linux;
#endif

std::string_view tool_name(Tool tool);
std::string_view os_name(Os os);
std::string_view purpose(Tool tool);
// Exactly "git", "bun" or "cargo"; anything else is none.
std::optional<Tool> parse_tool(std::string_view name);

// bun's own installer, fetched over https only.
inline constexpr std::string_view BUN_INSTALLER_URL = "https://bun.sh/install";

struct InstallStep {
  std::string program = {};  // looked up on PATH when the step runs
  std::vector<std::string> args = {};
  std::string text() const;  // program, then each argument after one blank
};

struct InstallCommand {
  std::vector<InstallStep> steps = {};
  std::string note = {};
  bool needs_elevation = false;
  Tool tool = Tool::Git;
  Os os = Os::Linux;
  std::string copy_text() const;  // the steps' texts joined with " && "
};

// The fixed command; the Linux bun installer script lies in `script_folder`.
InstallCommand install_command(Tool tool, Os os, const std::filesystem::path& script_folder);

// The installer script's path inside `folder`.
std::filesystem::path bun_script_path(const std::filesystem::path& folder, Os os);

// The private folder each bun install makes in `temp_dir` (mkdtemp fills in the X's), and so the
// folder the shown command names.
std::filesystem::path bun_script_folder_pattern(const std::filesystem::path& temp_dir);

// Where an installer puts the tool when it installs into the home folder (bun's own installer,
// rustup), which PATH may not hold until the person's shell profile is read again; none for git.
std::optional<std::filesystem::path> home_install_path(Tool tool, const std::optional<std::filesystem::path>& home);

// An override naming an existing regular file wins; else the first match on the search path.
std::optional<std::filesystem::path> find_tool_with(Tool tool, const std::optional<std::string>& path_list,
                                                    const std::optional<std::filesystem::path>& override_path);

struct ToolStatus {
  InstallCommand install = {};
  std::optional<std::filesystem::path> path = {};
  Tool tool = Tool::Git;
};

struct ToolchainReport {
  Os os = BUILD_OS;
  std::vector<ToolStatus> tools = {};  // git, bun, cargo

  static ToolchainReport detect();
  static ToolchainReport detect_with(Os os, const ToolEnv& env);

  // "{tool} is ready at {path}", or what is missing, why it matters and how to install it.
  std::string missing_note(Tool tool) const;
};

// data_dir/logs/toolchain/{tool}.log
std::filesystem::path toolchain_log_path(const std::filesystem::path& data_dir, Tool tool);

}  // namespace surface::toolchain
