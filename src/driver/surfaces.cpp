/*
 * Carries out the surface operations by checking the request, handing the work to the installation
 * code and turning its result into a view or message text. Paths come from two roots: installed
 * bundles and backend logs lie under the data folder, workbenches under HOME. A listing first
 * recovers and holds the surfaces folder through hold_for_reading, then reads the rows; install
 * and uninstall instead pass surfaces_wait down to the calls that change the folder.
 */
#include "driver/surfaces.h"

#include "core/os/os_calls.h"
#include "core/util/log.h"
#include "core/util/text.h"
#include "driver/surface_files.h"
#include "surface/install/apply.h"
#include "surface/install/leftovers.h"
#include "surface/install/origin.h"
#include "surface/install/remove.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>

namespace driver::surface {

namespace install = ::surface::install;

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const is otherwise private to its own source file.
const std::string_view TRUST_WARNING =
    "An installed surface is code you chose to install. It runs as you, with your rights, and there is no sandbox: "
    "Vellumo cannot see inside it, cannot mediate what it does, and does not limit what it can reach. Install one only "
    "when you trust its author the way you trust any program you run on this machine.";

namespace {

bool is_folder(const std::filesystem::path& path) {
  // Without this test a path with an embedded NUL would be judged by the part before it, since
  // c_str() ends there.
  if (path.native().find('\0') != std::string::npos) return false;
  struct stat info {};
  return core::os::os().stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::filesystem::path default_surfaces_dir(const DataPaths& paths) { return paths.data_dir / "surfaces"; }

std::filesystem::path default_surface_backend_logs_dir(const DataPaths& paths) {
  return paths.data_dir / "logs" / "surface-backends";
}

// An unset, an empty and a non-folder HOME all give the same refusal, with the null test first
// because the later ones read the string. With HOME at /home/me the answer is
// /home/me/vellumo-surfaces, whether or not that folder exists yet.
std::expected<std::filesystem::path, std::string> default_surface_scaffold_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !is_folder(home))
    return std::unexpected(std::string(
        "no HOME directory is set, so there is nowhere to create a surface bundle — pass dir instead"));
  return std::filesystem::path(home) / "vellumo-surfaces";
}

// With no surfaces_wait set, the unbounded call's answer is returned as it is. With one set, an
// empty answer from the bounded call is reported as the wait having run out, and otherwise its
// content is moved to the caller, who then owns the lock.
std::expected<install::SurfacesLock, std::string> hold_for_reading(const Services& services,
                                                                 const std::filesystem::path& surfaces_dir) {
  if (!services.surfaces_wait) return install::recover_for_reading(services.store, surfaces_dir);
  auto held = install::recover_for_reading_within(services.store, surfaces_dir, *services.surfaces_wait);
  if (!held) return std::unexpected(folder_held_text(*services.surfaces_wait));
  return std::move(*held);
}

std::string folder_held_text(std::chrono::milliseconds wait) { return install::folder_held_text(wait, "nothing was read"); }

std::expected<SurfacesView, std::string> surfaces_list(Services& services) {
  const auto dir = default_surfaces_dir(services.paths);
  // Keep this a named local: it lives until the function returns, so the hold covers reading the
  // rows and building every view. An unnamed temporary would be gone before the first read.
  const auto recovered = hold_for_reading(services, dir);
  if (!recovered) return std::unexpected(recovered.error());
  auto rows = install::surface_install_list(services.store);
  if (!rows) return std::unexpected(rows.error().text());
  SurfacesView view{.trust = std::string(TRUST_WARNING), .install_dir = install::path_text(dir)};
  for (const auto& row : *rows) {
    auto surface = surface_view(row);
    if (!surface) {
      // One unreadable manifest costs only its own entry, and the rest of the list is still
      // answered.
      core::util::log_warning(fmt::format("skipping installed surface '{}': {}", row.surface_id, surface.error()));
      continue;
    }
    view.surfaces.push_back(std::move(*surface));
  }
  return view;
}

std::expected<SurfaceView, std::string> surface_install(Services& services, const SurfaceInstallRequest& request) {
  if (auto refusal = unnameable_folder(request.bundle)) return std::unexpected(std::move(*refusal));
  const auto folder = std::filesystem::path(std::string(core::util::trim(request.bundle)));
  // Tested before is_folder so that blank input asks the user to choose a folder instead of
  // reporting an empty path as not being one.
  if (folder.empty()) return std::unexpected(std::string("choose the folder that holds surface.json — nothing was installed"));
  if (!is_folder(folder))
    return std::unexpected(fmt::format("{} is not a folder — nothing was installed", core::util::quoted_path(install::path_text(folder))));
  const auto now = static_cast<std::int64_t>(services.clock.now_secs());
  // The origin is detected on the source folder the user named, and as an argument it is settled
  // before the install begins.
  auto row = install::install_bundle_from(services.store, default_surfaces_dir(services.paths), folder, now,
                                          install::detect_origin(folder), services.surfaces_wait);
  if (!row) return std::unexpected(row.error().text());
  return surface_view(*row);
}

// False is a normal answer and means there was nothing to remove; the error side is kept for a
// removal that failed. The id is handed on as typed.
std::expected<bool, std::string> surface_uninstall(Services& services, const SurfaceIdRequest& request) {
  auto removed = install::remove_install(services.store, default_surfaces_dir(services.paths), request.surface_id,
                                         services.surfaces_wait);
  if (!removed) return std::unexpected(removed.error().text());
  return *removed;
}

// Works from the scaffold folder, not the surfaces folder, so without a usable HOME it stops
// before anything is deleted. The confirmation is passed on exactly as typed, and surfaces_wait
// plays no part here.
std::expected<SurfaceWorkbenchView, std::string> surface_remove_workbench(Services& services,
                                                                          const SurfaceWorkbenchRequest& request) {
  auto root = default_surface_scaffold_dir();
  if (!root) return std::unexpected(root.error());
  auto removal = install::remove_workbench(services.store, *root, request.surface_id, request.confirmation);
  if (!removal) return std::unexpected(removal.error().text());
  // The removed flag and the note are copied from the result, so a caller must read removed and
  // not take a returned view as proof of deletion.
  return SurfaceWorkbenchView{.surface_id = std::string(core::util::trim(request.surface_id)),
                              .folder = install::path_text(removal->folder),
                              .removed = removal->removed,
                              .note = removal->note};
}

}  // namespace driver::surface
