// The surface operations the desktop commands, the agent host and the command line call: list,
// install, uninstall and delete a workbench. Each checks and trims its input, calls the
// installation code and answers a view or the user's message text.
#pragma once

#include "driver/services.h"
#include "driver/surface_views.h"
#include "surface/install/surfaces_lock.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace driver::surface {

// The fixed warning every SurfacesView carries.
extern const std::string_view TRUST_WARNING;

// The data folder's "surfaces": installed bundles, one folder per id. Nothing is created.
std::filesystem::path default_surfaces_dir(const DataPaths& paths);

// The surfaces folder recovered and held shared for a read (surface/install/leftovers.h); with
// `services.surfaces_wait` set, folder_held_text once another process has held it that long.
std::expected<::surface::install::SurfacesLock, std::string> hold_for_reading(const Services& services,
                                                                            const std::filesystem::path& surfaces_dir);

// The refusal of a read that waited `wait` for the surfaces folder in vain.
std::string folder_held_text(std::chrono::milliseconds wait);

// The data folder's "logs/surface-backends": where the backend manager writes each backend's log.
std::filesystem::path default_surface_backend_logs_dir(const DataPaths& paths);

// HOME's "vellumo-surfaces" when HOME names a folder: new bundles and cloned workbenches.
std::expected<std::filesystem::path, std::string> default_surface_scaffold_dir();

struct SurfaceInstallRequest {
  std::string bundle = {};  // the bundle folder as typed
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(SurfaceInstallRequest& r, F&& field) {
  field("bundle_root", r.bundle);
}

struct SurfaceIdRequest {
  std::string surface_id = {};  // as typed; trimmed below
};

template <class F>
void visit_fields(SurfaceIdRequest& r, F&& field) {
  field("surface_id", r.surface_id);
}

struct SurfaceWorkbenchRequest {
  std::string surface_id = {};
  std::string confirmation = {};  // the id typed again
};

template <class F>
void visit_fields(SurfaceWorkbenchRequest& r, F&& field) {
  field("surface_id", r.surface_id);
  field("confirmation", r.confirmation);
}

// Every installed surface; a row whose stored manifest no longer parses is skipped with a warning.
std::expected<SurfacesView, std::string> surfaces_list(Services& services);

// Installs the folder with its detected origin at the clock's time. Stops no backend. Like a read,
// it waits at most `services.surfaces_wait` for the folder, then changes nothing.
std::expected<SurfaceView, std::string> surface_install(Services& services, const SurfaceInstallRequest& request);

// Whether an installation existed; its folder and row are gone afterwards. Stops no backend.
// Waits for the folder as surface_install does.
std::expected<bool, std::string> surface_uninstall(Services& services, const SurfaceIdRequest& request);

// Deletes the workbench a surface was cloned into; the installation stays.
std::expected<SurfaceWorkbenchView, std::string> surface_remove_workbench(Services& services,
                                                                          const SurfaceWorkbenchRequest& request);

}  // namespace driver::surface
