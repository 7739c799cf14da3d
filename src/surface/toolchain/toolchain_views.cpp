/*
 * Turns a toolchain report and the record of one install run into flat views of text and flags.
 * Tools and paths become strings here, so a view holds no reference back to its source. An install
 * view also takes in a note for a tool that landed off PATH and one entry for each step that ran.
 */
#include "surface/toolchain/toolchain_views.h"

#include "surface/files/folders.h"

#include <fmt/format.h>

namespace surface::toolchain {
namespace {

std::optional<std::string> path_note(const toolchain::InstallRun& run) {
  if (!run.off_path) return std::nullopt;
  const auto name = toolchain::tool_name(run.command.tool);
  return fmt::format("{} was installed at {}, which is not on PATH — add {} to PATH (in your shell's profile), then "
                     "start Vellumo again so it finds {}",
                     name, files::path_text(*run.off_path), files::path_text(run.off_path->parent_path()), name);
}

}  // namespace

ToolchainView toolchain_view(const toolchain::ToolchainReport& report) {
  ToolchainView view{.os = std::string(toolchain::os_name(report.os))};
  for (const auto& status : report.tools) {
    const std::string name(toolchain::tool_name(status.tool));
    // A tool without a path counts as missing, and the view's overall ready flag is later just
    // whether this list stayed empty.
    if (!status.path) view.missing.push_back(name);
    view.tools.push_back({.tool = name,
                          .ready = status.path.has_value(),
                          .path = status.path ? std::optional(files::path_text(*status.path)) : std::nullopt,
                          .purpose = std::string(toolchain::purpose(status.tool)),
                          .install_command = status.install.copy_text(),
                          .needs_elevation = status.install.needs_elevation,
                          .note = status.install.note});
  }
  view.ready = view.missing.empty();
  return view;
}

InstallStepView step_view(const process::StepRun& run) { return {run.detail, run.ok, run.detail}; }

InstallRunView install_run_view(const toolchain::InstallRun& run) {
  // The log path comes from the first step, so a run with no steps must give an empty string
  // rather than call front() on an empty vector.
  InstallRunView view{.tool = std::string(toolchain::tool_name(run.command.tool)),
                      .os = std::string(toolchain::os_name(run.command.os)),
                      .command = run.command.copy_text(),
                      .needs_elevation = run.command.needs_elevation,
                      .ok = run.ok,
                      .ready_after = run.ready_after,
                      .path_note = path_note(run),
                      .log_path = run.steps.empty() ? std::string() : files::path_text(run.steps.front().log_path)};
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    // Only the first failure is kept: steps ok, ok, failed give 2. The has-value test matters
    // because index 0 is a real answer.
    if (!run.steps[i].ok && !view.failed_step) view.failed_step = i;
    view.steps.push_back(step_view(run.steps[i]));
  }
  return view;
}

}  // namespace surface::toolchain
