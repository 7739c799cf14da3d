/*
 * Builds a surface folder with bun and flattens the build report into a view that also carries the
 * install call to make next. surface_build refuses unusable folder text, looks for bun, runs the
 * build and passes the report to surface_build_view. A failed step travels inside that view, while
 * an error from the builder itself becomes the message. The log path comes in with the request, so
 * a caller that wants the usual place derives the folder id and then the path before it builds.
 */
#include "driver/surface_build.h"

#include "core/util/text.h"
#include "driver/surface_files.h"
#include "surface/files/folders.h"
#include "surface/install/package_rules.h"
#include "surface/toolchain/toolchain.h"

#include <fmt/format.h>

namespace driver::surface {

namespace build = ::surface::build;
namespace toolchain = ::surface::toolchain;
using ::surface::files::path_text;

namespace {

using Manifest = ::surface::manifest::SurfaceManifest;

// The member pointer lets one helper serve several manifest fields. No manifest gives nullopt,
// while a blank field gives an empty string, so the two cases stay distinct in the view.
std::optional<std::string> trimmed(const std::optional<Manifest>& manifest, std::string Manifest::*field) {
  if (!manifest) return std::nullopt;
  return std::string(core::util::trim((*manifest).*field));
}

bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

}  // namespace

SurfaceBuildView surface_build_view(const build::SurfaceBuildReport& report) {
  const std::string bundle_root = path_text(report.bundle_root);
  // ok needs both the absence of a failed step and a manifest, so a report that names no failed
  // step but has no manifest still shows false.
  SurfaceBuildView view{.folder = path_text(report.folder),
                        .bundle_root = bundle_root,
                        .log_path = path_text(report.log_path),
                        .ok = !report.failed_step && report.manifest.has_value(),
                        .surface_id = trimmed(report.manifest, &Manifest::id),
                        .name = trimmed(report.manifest, &Manifest::name),
                        .version = trimmed(report.manifest, &Manifest::version),
                        .entry = trimmed(report.manifest, &Manifest::entry),
                        .files = report.entries.size()};
  if (report.failed_step) view.failed_step = std::string(build::step_word(*report.failed_step));
  for (const auto& [step, run] : report.steps)
    view.steps.push_back({.step = std::string(build::step_word(step)), .ok = run.ok, .detail = run.detail});
  if (report.manifest)
    for (auto& program : ::surface::install::declared_programs(*report.manifest))
      if (!program.empty()) view.programs.push_back(std::move(program));
  view.install_with = {{"arguments", {{"bundle", bundle_root}}}, {"tool", "surface_install"}};
  return view;
}

std::expected<SurfaceBuildView, std::string> surface_build(const SurfaceBuildRequest& request) {
  if (auto refusal = unnameable_folder(request.folder)) return std::unexpected(std::move(*refusal));
  const std::string folder(core::util::trim(request.folder));
  if (folder.empty())
    return std::unexpected(std::string("choose the surface repo folder that holds surface.json — nothing was built"));
  const auto bun = toolchain::find_tool_with(toolchain::Tool::Bun, request.env.path_list, request.env.bun_override);
  auto report = build::build_surface_with(folder, request.log_path, bun, request.env, request.stop);
  if (!report) return std::unexpected(report.error().text());
  return surface_build_view(*report);
}

// Backslashes become slashes first so that both path styles split alike: "C:\work\my app\" turns
// into "C:/work/my app", its last segment is "my app", and the id is "my-app". A folder of "/" is
// stripped to nothing and gives "surface".
std::string surface_build_folder_id(std::string_view folder) {
  std::string text(core::util::trim(folder));
  for (char& c : text)
    if (c == '\\') c = '/';
  while (!text.empty() && text.back() == '/') text.pop_back();
  const std::size_t slash = text.rfind('/');
  const std::string_view segment = slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  std::string id;
  for (std::size_t at = 0; at < segment.size();) {
    // Steps by whole characters, not bytes, so a two-byte "é" becomes one dash: "café" gives
    // "caf-".
    const auto decoded = core::util::decode_at(segment, at);
    id += decoded.length == 1 && is_id_character(segment[at]) ? segment[at] : '-';
    at += decoded.length;
  }
  return id.empty() ? std::string("surface") : id;
}

std::filesystem::path surface_build_log_path(const DataPaths& paths, std::string_view folder_id) {
  return build::build_log_path(paths.data_dir, folder_id);
}

}  // namespace driver::surface
