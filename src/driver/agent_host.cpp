/*
 * Carries out the tool calls of one conversation turn by passing them to the driver operations and
 * shaping what comes back. Nearly every method follows one path: build the request from the
 * arguments and the turn's setup, call the operation, then return its error text or its result as
 * JSON. The services and the backend manager are shared with the rest of the program, while the
 * setup belongs to this host. Where running backends are affected, the order of the calls matters:
 * install and upgrade stop them after success, removal stops them first.
 */
#include "driver/agent_host.h"

#include "driver/curated_index_view.h"
#include "core/json/view_json.h"
#include "core/colour_palette/palette_store.h"
#include "core/colour_palette/validate.h"
#include "core/util/text.h"
#include "driver/colour_palette.h"
#include "driver/preferences.h"
#include "driver/surface_backend.h"
#include "driver/surface_build.h"
#include "driver/surface_clone.h"
#include "driver/surface_files.h"
#include "driver/surface_patch.h"
#include "driver/surfaces.h"
#include "surface/install/install_rows.h"
#include "surface/install/leftovers.h"
#include "surface/manifest/manifest.h"
#include "driver/toolchain.h"

#include <fmt/format.h>

namespace driver::agent_host {
namespace {

using nlohmann::json;

// Shared ending for operations that return a view: the error text passes through unchanged and a
// value becomes JSON. Methods that need a field of the result before answering do these two steps
// themselves.
template <class View>
HostAnswer sorted(const std::expected<View, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return core::json::to_sorted(*result);
}

json listed_surface(const ::surface::install::SurfaceInstallRow& row) {
  auto manifest = ::surface::manifest::parse_manifest(row.manifest_json, row.install_dir);
  // A manifest that cannot be parsed still yields a row, with the reason in place of the
  // manifest's fields, so one broken surface does not hide the others and its id stays available
  // for a repair or removal.
  if (!manifest)
    return json{{"name", row.name}, {"surface_id", row.surface_id}, {"unreadable_manifest", manifest.error().text()},
                {"version", row.version}};
  // "cli" is present even without a command, as null, so a reader can tell "none" from a row whose
  // manifest was unreadable.
  return json{{"cli", manifest->cli ? json(manifest->cli->command) : json(nullptr)},
              {"description", manifest->description},
              {"entry", manifest->entry},
              {"has_backend", manifest->backend.has_value()},
              {"methods", manifest->methods},
              {"name", row.name},
              {"origin", row.origin.describe()},
              {"surface_id", row.surface_id},
              {"version", row.version}};
}

}  // namespace

// The services are kept by reference and the backend manager by plain pointer, so both must
// outlive this host.
HostContext::HostContext(Services& services, HostSetup setup) : m_services(services), m_setup(std::move(setup)) {}

::surface::curated_index::cache::RegistrySnapshot HostContext::load_registry() const {
  // A loader from the setup replaces the live one entirely; the data folder is then not consulted
  // here.
  if (m_setup.registry) return m_setup.registry();
  return ::surface::curated_index::cache::load_live(m_services.paths.data_dir);
}

HostAnswer HostContext::surfaces() {
  // Held for the rows only: the index and toolchain lookups below may take seconds.
  auto rows = [&] {
    // Named so that it lives until the lambda returns and spans the listing on the next line; as
    // an unnamed temporary it would be gone before the rows were read.
    const auto recovered = ::surface::install::recover_for_reading(m_services.store, m_setup.surfaces_dir);
    return ::surface::install::surface_install_list(m_services.store);
  }();
  // Only a failure to list the rows fails the whole answer; a bad manifest is reported inside its
  // own row.
  if (!rows) return std::unexpected(rows.error().text());
  json listed = json::array();
  for (const auto& row : *rows) listed.push_back(listed_surface(row));
  return json{{"install_dir", ::surface::install::path_text(m_setup.surfaces_dir)},
              {"official_index", core::json::to_sorted(driver::curated_index::registry_view(load_registry()))},
              {"surfaces", std::move(listed)},
              {"toolchain", core::json::to_sorted(toolchain::toolchain_detect({::surface::toolchain::ToolEnv::from_environment()}))}};
}

HostAnswer HostContext::surface_read(const std::string& surface_id, const std::string& path) {
  return sorted(driver::surface::surface_read(m_services, {.surface_id = surface_id, .path = path}));
}

// The answer is the backend method's result as it stands; params travel even when empty.
HostAnswer HostContext::surface_call(const std::string& surface_id, const std::string& method, const json& params) {
  if (!m_setup.backends)
    return std::unexpected(std::string("this Vellumo has no surface process manager, so no backend can be reached"));
  // The scope comes from the turn's setup and not from the tool's arguments, so the model cannot
  // choose another one.
  return driver::surface::surface_backend_call(
      m_services, *m_setup.backends, {.surface_id = surface_id, .scope = m_setup.scope, .request = {.method = method, .params = params}});
}

// An id the curated index holds is never scaffolded over: cloning the official one is the person's call.
HostAnswer HostContext::surface_create(const std::string& id, const std::optional<std::string>& name,
                                       const std::optional<std::string>& dir) {
  // A match is answered as a success that describes the official surface, not as an error, and
  // returns before anything is scaffolded.
  if (auto official = driver::curated_index::find_official(load_registry(), id))
    return core::json::to_sorted(driver::curated_index::existing_official(*official));
  return driver::surface::surface_create_bundle(
      m_services, {.id = id, .name = name, .parent = dir, .env = ::surface::toolchain::ToolEnv::from_environment()});
}

HostAnswer HostContext::surface_clone(const std::string& url, const std::optional<std::string>& ref,
                                      const std::optional<std::string>& name) {
  // An absent ref or name is passed on as an empty string, since the request has no separate way
  // to say "not given".
  return sorted(driver::surface::surface_clone(
      m_services.paths, {.url = url, .ref = ref.value_or(""), .name = name.value_or(""),
                   .env = ::surface::toolchain::ToolEnv::from_environment()}));
}

HostAnswer HostContext::surface_write(const std::string& bundle, const std::string& path, const std::string& content) {
  return sorted(driver::surface_patch::surface_write(m_services, {.bundle = bundle, .path = path, .content = content}));
}

HostAnswer HostContext::surface_build(const std::string& folder) {
  // The log path is derived from the folder's id, so it is fixed before the build starts and the
  // same id leads to the same log.
  const auto log = driver::surface::surface_build_log_path(m_services.paths, driver::surface::surface_build_folder_id(folder));
  return sorted(driver::surface::surface_build(
      {.folder = folder, .log_path = log, .env = ::surface::toolchain::ToolEnv::from_environment(), .stop = m_setup.stop}));
}

// The old processes run the old copy, so they stop once the new one is in place; a refused
// install stops nothing.
HostAnswer HostContext::surface_install(const std::string& bundle) {
  auto installed = driver::surface::surface_install(m_services, {.bundle = bundle});
  if (!installed) return std::unexpected(installed.error());
  // The id comes from the install result because the caller gave only a bundle. Whatever the
  // shutdown returns is dropped, so the answer still reports the install that has already
  // happened.
  if (m_setup.backends) (void)m_setup.backends->shutdown_surface(installed->surface_id);
  return core::json::to_sorted(*installed);
}

// A rebuilt surface's old processes run the old copy; a failed build leaves them running it.
HostAnswer HostContext::surface_upgrade(const std::string& surface_id) {
  auto upgraded = driver::surface_patch::surface_upgrade(
      m_services,
      {.surface_id = surface_id, .env = ::surface::toolchain::ToolEnv::from_environment(), .stop = m_setup.stop});
  if (!upgraded) return std::unexpected(upgraded.error());
  // An upgrade can succeed as a call and still have built false; the processes are then left alone
  // and the answer carries the outcome. Stopping them regardless would end a working backend with
  // no new copy to replace it.
  if (upgraded->built && m_setup.backends) (void)m_setup.backends->shutdown_surface(upgraded->surface_id);
  return core::json::to_sorted(*upgraded);
}

// Backends stop before anything is removed, even when the removal then fails or finds nothing.
HostAnswer HostContext::surface_remove(const std::string& surface_id) {
  // Trimmed once, so the shutdown, the uninstall and the answer all use the same id.
  const std::string id(core::util::trim(surface_id));
  if (m_setup.backends) (void)m_setup.backends->shutdown_surface(id);
  auto removed = driver::surface::surface_uninstall(m_services, {.surface_id = id});
  if (!removed) return std::unexpected(removed.error());
  // "removed" is the uninstall's own result, so finding nothing to remove is reported here and not
  // as an error.
  return json{{"removed", *removed},
              {"surface_id", id},
              {"workbench", "kept — the cloned folder is the human's source, and deleting it is a separate verb"}};
}

HostAnswer HostContext::palette_list() {
  auto palettes = driver::colour_palette::palette_list(m_services);
  if (!palettes) return std::unexpected(palettes.error());
  // Read separately from the list; if either read fails the answer is that error, never a list
  // without its active palette.
  auto active = driver::colour_palette::palette_active(m_services);
  if (!active) return std::unexpected(active.error());
  return json{{"active", core::json::to_sorted(*active)}, {"palettes", core::json::to_sorted(*palettes)}};
}

// A new palette needs a name and becomes the one in use unless told otherwise; an existing one
// keeps its name and its place unless the model says so.
HostAnswer HostContext::palette_set(const std::string& palette_id, const std::optional<std::string>& name,
                                    const json& tokens, std::optional<bool> active) {
  // Looked up under the normalized id, so another spelling of an existing palette's id is not
  // mistaken for a new palette and asked for a name.
  auto existing = core::colour_palette::palette_get(m_services.store, core::colour_palette::validate::normalize_palette_id(palette_id));
  if (!existing) return std::unexpected(existing.error().text());
  std::string saved_name;
  if (name) saved_name = *name;
  else if (*existing) saved_name = (*existing)->name;
  else
    return std::unexpected(fmt::format(
        "'{}' does not exist yet, so it needs a name — pass one, or use palette_list to pick an existing palette",
        palette_id));
  auto saved = driver::colour_palette::palette_save(m_services, {.palette_id = palette_id, .name = saved_name, .tokens = tokens});
  if (!saved) return std::unexpected(saved.error());
  // With active absent, a new palette gives true and goes on to be activated, while an existing
  // one gives false and the saved view is returned. An explicit value overrides both; false merely
  // skips activation and does not deactivate a palette already in use.
  if (!active.value_or(!existing->has_value())) return core::json::to_sorted(*saved);
  // Uses the id the save returned, not the one the caller typed. The save is already done by now,
  // so an error from this step does not mean the palette was not stored.
  return sorted(driver::colour_palette::palette_set_active(m_services, {.palette_id = saved->palette_id}));
}

// What the model remembers is marked as the assistant's, not the person's.
HostAnswer HostContext::preference_set(const std::string& key, const std::string& value) {
  return sorted(driver::preferences::preference_set(m_services, {.key = key, .value = value, .source = "lumo"}));
}

}  // namespace driver::agent_host
