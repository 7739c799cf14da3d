/*
 * Turns two requests into checked calls on the bundle, build and install code, and answers each
 * with a view or a message for the user. surface_write finishes its own checks before it touches
 * the disk, so a refusal up to that point leaves the bundle as it was. surface_upgrade goes from
 * the stored row to its origin, builds in the workbench that origin names, and installs only a
 * build with no failed step and a manifest.
 */
#include "driver/surface_patch.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "driver/surface_build.h"
#include "driver/surface_files.h"
#include "driver/surfaces.h"
#include "surface/build/build.h"
#include "surface/files/bundle_write.h"
#include "surface/files/folders.h"
#include "surface/install/apply.h"
#include "surface/install/install_rows.h"
#include "surface/toolchain/toolchain.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace driver::surface_patch {

namespace build = ::surface::build;
namespace install = ::surface::install;
using ::surface::files::path_text;

namespace {

// The type bits are compared as a whole because they are not independent flags: S_IFBLK (octal
// 060000) contains the S_IFDIR bit (040000), so a plain bit test would take a block device for a
// folder. A failed stat counts as no.
bool stat_is(const std::filesystem::path& path, mode_t type) {
  // c_str() ends at the first NUL, so without this test stat would answer for a shorter path than
  // the one given.
  if (path.native().find('\0') != std::string::npos) return false;  // a stored workbench is text from a row
  struct stat info {};
  return core::os::os().stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

}  // namespace

std::expected<SurfaceWriteView, std::string> surface_write(Services&, const SurfaceWriteRequest& request) {
  // The refusal sees the text as typed; what passes is trimmed once, and that trimmed folder
  // serves the checks, the write and the view.
  if (auto refusal = surface::unnameable_folder(request.bundle)) return std::unexpected(std::move(*refusal));
  const std::string bundle(core::util::trim(request.bundle));
  if (bundle.empty()) return std::unexpected(std::string("the bundle folder is empty — nothing was written"));
  if (!stat_is(bundle, S_IFDIR)) return std::unexpected(fmt::format("{} is not a folder — nothing was written", bundle));
  if (!stat_is(std::filesystem::path(bundle) / "surface.json", S_IFREG))
    return std::unexpected(
        fmt::format("{} holds no surface.json — it is not a surface bundle, so nothing was written", bundle));
  // From here on the write and the messages use this checked path, not request.path.
  auto relative = surface::bundle_relative_path(request.path);
  if (!relative) return std::unexpected(relative.error());
  const std::string shown = path_text(relative->text());
  // The limit is inclusive and counts bytes, not characters: 1,048,576 bytes pass and 1,048,577
  // are refused.
  if (request.content.size() > WRITE_LIMIT)
    return std::unexpected(fmt::format("this file is {} bytes — surface_write writes at most {}, so nothing was written",
                                       request.content.size(), WRITE_LIMIT));
  if (request.content.find('\0') != std::string::npos)
    return std::unexpected(
        std::string("the content carries a NUL byte — surface_write writes text only, so nothing was written"));

  // Has to be asked before the write, since afterwards a file stands there either way.
  const bool replaced = stat_is(relative->below(bundle), S_IFREG);
  auto written = ::surface::files::write_in_bundle(bundle, *relative, request.content);
  if (!written) {
    const auto& error = written.error();
    // Only the message for the other stages promises an unchanged bundle; a failure while creating
    // the folder makes no such claim.
    if (error.stage == ::surface::files::BundleWriteError::Stage::Folder)
      return std::unexpected(fmt::format("the folder for {} could not be created: {}", shown, error.reason));
    return std::unexpected(fmt::format("{} could not be written: {} — the bundle is unchanged", shown, error.reason));
  }
  return SurfaceWriteView{.bundle = bundle, .path = shown, .bytes = request.content.size(), .replaced = replaced};
}

std::expected<SurfaceUpgradeView, std::string> surface_upgrade(Services& services, const SurfaceUpgradeRequest& request) {
  const std::string id(core::util::trim(request.surface_id));
  if (id.empty()) return std::unexpected(std::string("surface_upgrade needs the id of an installed surface"));
  auto row = install::surface_install_get(services.store, id);
  if (!row) return std::unexpected(row.error().text());
  // Two levels of result: the outer one fails when the store cannot be read, the inner one is
  // empty when no row has this id.
  if (!*row) return std::unexpected(fmt::format("no surface '{}' is installed — there is nothing to upgrade", core::util::excerpt(id)));
  const auto& origin = (*row)->origin;
  // A local install has no clone to rebuild, so it is turned away before its workbench is looked
  // at.
  if (origin.kind == install::Origin::Kind::Local)
    return std::unexpected(fmt::format("'{}' was installed from {}, not from a workbench clone — upgrade rebuilds a "
                                       "cloned surface, so edit that folder and install it again",
                                       id, origin.describe()));
  const std::string workbench = path_text(origin.workbench);
  if (!stat_is(origin.workbench, S_IFDIR))
    return std::unexpected(fmt::format(
        "the workbench of '{}' at {} is gone — the source is needed before it can be rebuilt", id, workbench));

  // The log's name is derived from the workbench path, not from the surface id.
  const auto log = build::build_log_path(services.paths.data_dir, surface::surface_build_folder_id(workbench));
  namespace toolchain = ::surface::toolchain;
  const auto bun = toolchain::find_tool_with(toolchain::Tool::Bun, request.env.path_list, request.env.bun_override);
  auto report = build::build_surface_with(origin.workbench, log, bun, request.env, request.stop);
  if (!report) return std::unexpected(report.error().text());

  SurfaceUpgradeView view{.surface_id = id, .workbench = workbench, .bundle_root = path_text(report->bundle_root)};
  // A report can lack a manifest without naming a failed step; the view then has built false and
  // failed_step empty. Returning here keeps install_bundle from running, which is what leaves the
  // installation untouched.
  if (report->failed_step || !report->manifest) {
    if (report->failed_step) view.failed_step = std::string(build::step_word(*report->failed_step));
    return view;
  }
  auto installed = install::install_bundle(services.store, surface::default_surfaces_dir(services.paths),
                                           report->bundle_root, stored_now(services));
  if (!installed) return std::unexpected(installed.error().text());
  // The view is made from the row the install returned, so it shows the new version and not the
  // row read at the start.
  auto surface = surface::surface_view(*installed);
  if (!surface) return std::unexpected(surface.error());
  view.built = true;
  view.surface = std::move(*surface);
  return view;
}

}  // namespace driver::surface_patch
