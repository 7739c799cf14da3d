/*
 * Turns an installation row into the view callers show, joining two sources: identity, folder and
 * time come from the row's own columns, while the entry, contributions, methods and backend flag
 * come from its stored manifest, parsed again on each call. A manifest that fails to parse yields
 * an error and no partial view.
 */
#include "driver/surface_views.h"

#include "core/util/text.h"
#include "surface/manifest/manifest.h"

#include <fmt/format.h>

namespace driver::surface {

using ::surface::install::Origin;

SurfaceOriginView surface_origin_view(const Origin& origin) {
  // The fields not named here keep their defaults, so a local origin has empty repo, commit and
  // workbench and dirty false.
  if (origin.kind == Origin::Kind::Local) return {.kind = "local", .description = origin.describe()};
  return {.kind = "git",
          .repo = origin.repo,
          .commit = origin.commit,
          .workbench = ::surface::install::path_text(origin.workbench),
          .dirty = origin.dirty,
          .description = origin.describe()};
}

std::expected<SurfaceView, std::string> surface_view(const ::surface::install::SurfaceInstallRow& row) {
  auto manifest = ::surface::manifest::parse_manifest(row.manifest_json, row.install_dir);
  if (!manifest)
    return std::unexpected(
        fmt::format("the stored manifest of surface '{}' no longer parses: {}", row.surface_id, manifest.error().text()));
  // A negative time is shown as 0, because the cast alone would wrap it: -5 would become
  // 18446744073709551611.
  SurfaceView view{.surface_id = row.surface_id,
                   .name = row.name,
                   .version = row.version,
                   .install_dir = row.install_dir,
                   .entry = std::string(core::util::trim(manifest->entry)),
                   .has_backend = manifest->backend.has_value(),
                   .installed_at = row.installed_at < 0 ? 0 : static_cast<std::uint64_t>(row.installed_at),
                   .origin = surface_origin_view(row.origin)};
  // Contributions and methods keep the manifest's order.
  for (const auto& contribution : manifest->contributes)
    view.contributes.push_back({.slot = std::string(core::util::trim(contribution.slot)),
                                .title = std::string(core::util::trim(contribution.title)),
                                .icon = std::string(core::util::trim(contribution.icon))});
  for (const auto& method : manifest->methods) view.methods.emplace_back(core::util::trim(method));
  return view;
}

}  // namespace driver::surface
