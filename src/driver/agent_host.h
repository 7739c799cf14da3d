// The agent host: the one implementation of the tools' interface, for one conversation turn.
// It forwards each tool to its operation (surfaces, palettes, preferences, the backend manager)
// and adds only the session report, the combined surface list, the model's palette-writing rules
// and the order in which backends are stopped around installs and removals.
#pragma once

#include "agent/host.h"
#include "agent/session_report.h"
#include "driver/services.h"
#include "surface/backend/backends.h"
#include "surface/process/exec.h"
#include "surface/curated_index/cache.h"

#include <filesystem>
#include <functional>

namespace driver::agent_host {

using agent::host::HostAnswer;
using agent::host::SessionReport;

// The curated index as surfaces and surface_create see it; the default downloads it on every
// call (falling back to the cache), tests hand in a fixed one.
using RegistryLoader = std::function<::surface::curated_index::cache::RegistrySnapshot()>;

struct HostSetup {
  std::filesystem::path surfaces_dir = {};
  ::surface::backend::BackendScope scope = {};
  SessionReport session = {};  // a copy taken when the request started
  ::surface::backend::SurfaceBackends* backends = nullptr;  // none: no backend can be reached
  RegistryLoader registry = {};  // empty: load_live on the data folder
  ::surface::process::StopFlag stop = {};  // the turn's Stop: ends a build the turn is running
};

class HostContext final : public agent::host::AgentHost {
 public:
  HostContext(Services& services, HostSetup setup);

  nlohmann::json session_surfaces() override { return m_setup.session.to_json(); }
  HostAnswer surfaces() override;
  HostAnswer surface_read(const std::string& surface_id, const std::string& path) override;
  HostAnswer surface_call(const std::string& surface_id, const std::string& method,
                          const nlohmann::json& params) override;
  HostAnswer surface_create(const std::string& id, const std::optional<std::string>& name,
                            const std::optional<std::string>& dir) override;
  HostAnswer surface_clone(const std::string& url, const std::optional<std::string>& ref,
                           const std::optional<std::string>& name) override;
  HostAnswer surface_write(const std::string& bundle, const std::string& path, const std::string& content) override;
  HostAnswer surface_build(const std::string& folder) override;
  HostAnswer surface_install(const std::string& bundle) override;
  HostAnswer surface_upgrade(const std::string& surface_id) override;
  HostAnswer surface_remove(const std::string& surface_id) override;
  HostAnswer palette_list() override;
  HostAnswer palette_set(const std::string& palette_id, const std::optional<std::string>& name,
                         const nlohmann::json& tokens, std::optional<bool> active) override;
  HostAnswer preference_set(const std::string& key, const std::string& value) override;

 private:
  ::surface::curated_index::cache::RegistrySnapshot load_registry() const;

  Services& m_services;
  HostSetup m_setup;
};

}  // namespace driver::agent_host
