/*
 * Checks a clone request, picks the log file and the git program, runs the clone and reshapes its
 * report into a view that carries the build call to make next. The URL and the name are parsed
 * here to refuse bad input early and to name the log; the clone itself is handed the text again,
 * not the parsed values.
 */
#include "driver/surface_clone.h"

#include "core/util/text.h"
#include "surface/files/folders.h"
#include "surface/toolchain/toolchain.h"
#include "surface/repo/workbench.h"

#include <fmt/format.h>

namespace driver::surface {

namespace repo = ::surface::repo;
namespace toolchain = ::surface::toolchain;

std::expected<std::filesystem::path, std::string> default_surface_scaffold_dir(const ::surface::toolchain::ToolEnv& env) {
  return repo::run::workbench_root(env.home);
}

SurfaceCloneView surface_clone_view(const repo::run::CloneReport& report) {
  const std::string repo = fmt::format("{}/{}", report.repo.owner, report.repo.name);
  const std::string folder = ::surface::files::path_text(report.folder);
  SurfaceCloneView view{.repo = repo,
                        .url = fmt::format("{}{}", repo::GITHUB_WEB_ROOT, repo),
                        .ref_name = report.ref,
                        .folder = folder,
                        .action = std::string(repo::run::action_word(report.action)),
                        .previous_head = report.previous_head,
                        .head = report.head,
                        .log_path = ::surface::files::path_text(report.log_path)};
  for (const auto& step : report.steps) view.steps.push_back({step.detail, step.ok, step.detail});
  // Uses the folder from the report, not the requested name, so the build call points at the place
  // the clone reported.
  view.build_with = {{"arguments", {{"folder", folder}}}, {"tool", "surface_build"}};
  return view;
}

std::expected<SurfaceCloneView, std::string> surface_clone(const DataPaths& paths, const SurfaceCloneRequest& request) {
  const std::string_view url = core::util::trim(request.url);
  auto repo = repo::parse_github_url(url);
  if (!repo) return std::unexpected(fmt::format("nothing was cloned: {}", repo.error()));
  auto name = repo::check_folder_name(request.name);
  if (!name) return std::unexpected(name.error());
  // The log is named before git runs, because the clone takes its path as an argument. With a
  // repository "tool" and a blank name, the log is named after "tool"; a given name wins.
  const auto log = repo::clone_log_path(paths.data_dir, name->empty() ? repo->name : *name);
  const auto git = toolchain::find_tool_with(toolchain::Tool::Git, request.env.path_list, std::nullopt);
  auto report = repo::run::clone_surface_with(url, request.ref, request.name, log, git, request.env);
  if (!report) return std::unexpected(report.error().text());
  return surface_clone_view(*report);
}

}  // namespace driver::surface
