// Cloning a public GitHub repository into a workbench, or updating the workbench it already has,
// with git through the process runner. Every case that could destroy the user's work is refused
// before git touches the folder.
#pragma once

#include "core/core_error.h"
#include "surface/process/exec.h"
#include "surface/toolchain/tool_env.h"
#include "surface/repo/address.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surface::repo::run {

enum class CloneAction { Cloned, Updated, UpToDate };
std::string_view action_word(CloneAction action);  // "cloned", "updated", "up-to-date"

struct CloneReport {
  GithubRepo repo = {};
  std::optional<std::string> ref = {};
  std::filesystem::path folder = {};
  CloneAction action = CloneAction::Cloned;
  std::optional<std::string> previous_head = {};  // absent after a clone
  std::optional<std::string> head = {};
  std::filesystem::path log_path = {};
  std::vector<process::StepRun> steps = {};
};

// HOME joined with "vellumo-surfaces" when HOME names a folder, else the no-HOME message.
std::expected<std::filesystem::path, std::string> workbench_root(const std::optional<std::filesystem::path>& home);

// A ref of 7 to 64 hex digits names a commit, which `clone --branch` cannot take.
bool is_commit_ref(std::string_view ref);

// The clone step's arguments: with --depth 1 and --branch for a branch or tag, plain for a commit.
std::vector<std::string> clone_arguments(const GithubRepo& repo, const std::optional<std::string>& ref,
                                         const std::filesystem::path& folder);
std::vector<std::string> fetch_arguments(const std::optional<std::string>& ref);

// Checks the address, the ref and the folder name, then clones or updates under the workbench root.
core::Result<CloneReport> clone_surface_with(std::string_view url, std::optional<std::string_view> ref,
                                             std::optional<std::string_view> folder_name,
                                             const std::filesystem::path& log_path,
                                             const std::optional<std::filesystem::path>& git, const toolchain::ToolEnv& env);

core::Result<CloneReport> clone_into(const std::filesystem::path& root, const GithubRepo& repo,
                                     const std::optional<std::string>& ref, std::string_view folder_name,
                                     const std::filesystem::path& log_path,
                                     const std::optional<std::filesystem::path>& git, const toolchain::ToolEnv& env);

}  // namespace surface::repo::run
