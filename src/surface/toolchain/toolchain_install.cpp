// bun's Linux installer is downloaded into a private 0700 folder made for this run and removed
// after it, never to a fixed name in the shared temp folder where another user could plant it.
#include "surface/toolchain/toolchain_install.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "surface/files/folders.h"
#include "surface/process/exec.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>

namespace surface::toolchain {

namespace {

using toolchain::Os;
using toolchain::Tool;

// Owns one temp folder and deletes it on destruction. Copying is disabled because two owners would
// both remove the same folder.
class PrivateFolder {
 public:
  static std::expected<PrivateFolder, std::string> create(const std::filesystem::path& parent) {
    // `mkdtemp` replaces the X's in place, so it needs a writable string of its own; afterwards
    // `pattern` holds the real path.
    std::string pattern = toolchain::bun_script_folder_pattern(parent).string();
    if (!core::os::os().mkdtemp(pattern.data())) return std::unexpected(core::os::error_text(errno));
    return PrivateFolder(pattern);
  }
  // Emptying the source makes its destructor return early. Otherwise moving the folder out of
  // `create`'s result would delete it while the install still needs it.
  PrivateFolder(PrivateFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
  PrivateFolder(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (m_path.empty()) return;
    // `rmdir` removes only an empty folder, so the script has to go first. The names for all three
    // systems are tried, and results are ignored because a script may not have been downloaded.
    for (Os os : {Os::Linux, Os::MacOs, Os::Windows}) {
      core::os::os().unlink(toolchain::bun_script_path(m_path, os).c_str());
    }
    core::os::os().rmdir(m_path.c_str());
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : m_path(std::move(path)) {}
  std::filesystem::path m_path;
};

constexpr process::StepLimits INSTALL_LIMITS{1'048'576, std::chrono::seconds(900)};

}  // namespace

// An error means the command was refused, or a step could not be found or started. A step that ran
// and failed is no error: the run comes back with that step as its last record, before `ok` is
// set.
core::Result<toolchain::InstallRun> install_with(Tool tool, Os os, Elevation elevation,
                                                 const std::filesystem::path& data_dir,
                                                 const std::filesystem::path& log_path, const ToolEnv& env) {
  const auto fail = [&](std::string message) {
    return std::unexpected(core::CoreError::surface(data_dir, std::move(message)));
  };
  const auto name = toolchain::tool_name(tool);
  const auto system = toolchain::os_name(os);
  toolchain::InstallRun run{toolchain::install_command(tool, os, toolchain::bun_script_folder_pattern(env.temp_dir))};
  // Taken while the command still names the folder pattern, so messages show the X's and not a
  // private folder that is gone once this function returns.
  const std::string shown = run.command.copy_text();
  if (run.command.steps.empty()) {
    return fail(fmt::format("Vellumo has no command it runs for {} on {}, so nothing was run — install it yourself "
                            "with: {}",
                            name, system, shown));
  }
  // Comes before the folder is made and before a step runs, so a refusal leaves nothing behind.
  if (run.command.needs_elevation && elevation != Elevation::Allowed) {
    return fail(fmt::format("installing {} on {} needs your administrator password, so Vellumo will not run it "
                            "silently — run this yourself: {} (or approve elevation, and Vellumo runs exactly that "
                            "command for you)",
                            name, system, shown));
  }
  // Declared outside the branch so that the folder outlives both steps, and every later return
  // removes it.
  std::optional<PrivateFolder> script_folder;
  if (tool == Tool::Bun && os == Os::Linux) {
    auto folder = PrivateFolder::create(env.temp_dir);
    if (!folder) return fail(fmt::format("the fixed command for {} on {} could not start: {}", name, system, folder.error()));
    script_folder.emplace(std::move(*folder));
    // Built again with the real folder; the first version would have curl write to a path with
    // literal X's.
    run.command = toolchain::install_command(tool, os, script_folder->path());
  }
  const std::string label = fmt::format("install {} ({})", name, system);
  for (const auto& step : run.command.steps) {
    // Looked up just before each step, not all up front, because an earlier step may install the
    // next program, as brew does with rustup-init.
    const auto program = env.path_list ? process::find_program_in(step.program, *env.path_list) : std::nullopt;
    if (!program) {
      return fail(fmt::format("the fixed command for {} on {} needs '{}', which is not on PATH — install it first, "
                              "or run this yourself: {}",
                              name, system, step.program, shown));
    }
    auto ran = process::run_step(label, *program, step.args, data_dir, log_path, INSTALL_LIMITS);
    if (!ran) return fail(fmt::format("the fixed command for {} on {} could not start: {}", name, system, ran.error()));
    run.steps.push_back(std::move(*ran));
    if (!run.steps.back().ok) return run;
  }
  run.ok = true;
  // Searches again after the install, so a run can be `ok` and still not `ready_after` when the
  // installer used a folder outside PATH.
  run.ready_after =
      toolchain::find_tool_with(tool, env.path_list, tool == Tool::Bun ? env.bun_override : std::nullopt).has_value();
  if (!run.ready_after) {
    const auto landed = toolchain::home_install_path(tool, env.home);
    // With no PATH and `landed` as the override, `find_tool_with` becomes a plain test that the
    // file exists, for example at ".bun/bin/bun" under the home folder.
    if (landed && toolchain::find_tool_with(tool, std::nullopt, landed)) run.off_path = landed;
  }
  return run;
}

toolchain::ToolchainView detect_view_with(Os os, const ToolEnv& env) {
  return toolchain::toolchain_view(toolchain::ToolchainReport::detect_with(os, env));
}

std::expected<toolchain::InstallRunView, std::string> install_view_with(std::string_view tool_text,
                                                                              Elevation elevation, Os os,
                                                                              const std::filesystem::path& data_dir,
                                                                              const ToolEnv& env) {
  const std::string_view trimmed = core::util::trim(tool_text);
  // The name is settled before the data folder is created, so an unknown tool leaves the disk
  // untouched.
  const auto tool = toolchain::parse_tool(trimmed);
  if (!tool) {
    return std::unexpected(
        fmt::format("Vellumo installs only git, bun, cargo — '{}' is not one of them, and nothing was run", trimmed));
  }
  // Needed first because the log lies below this folder.
  if (auto made = files::create_folders(data_dir); !made) {
    return std::unexpected(
        fmt::format("the data folder {} could not be created: {}", files::path_text(data_dir), made.error()));
  }
  auto run = install_with(*tool, os, elevation, data_dir, toolchain::toolchain_log_path(data_dir, *tool), env);
  if (!run) return std::unexpected(run.error().text());
  // A failed step arrives here too and is returned as a view; only refusals and steps that could
  // not start become the error text above.
  return toolchain::install_run_view(*run);
}

}  // namespace surface::toolchain
