// The agent host of a desktop chat turn, for as much of the system as this build has: the
// window's session report, the palette list and remembered preferences. The surface tools and
// palette writing answer that they are not available yet, until the surface packages and the
// full host arrive.
#pragma once

#include "agent/host.h"
#include "driver/services.h"
#include "shellcmd/session_report.h"

namespace shellcmd {

// {"gui": false} for the empty report (no window has reported), else
// {"active", "gui": true, "open", "window"}.
nlohmann::json session_report_json(const SessionReport& report);

class DesktopHost final : public agent::host::AgentHost {
 public:
  DesktopHost(driver::Services& services, SessionReport session) : m_services(services), m_session(std::move(session)) {}

  nlohmann::json session_surfaces() override { return session_report_json(m_session); }
  agent::host::HostAnswer surfaces() override { return unavailable("surfaces_list"); }
  agent::host::HostAnswer surface_read(const std::string&, const std::string&) override {
    return unavailable("surface_read");
  }
  agent::host::HostAnswer surface_call(const std::string&, const std::string&, const nlohmann::json&) override {
    return unavailable("surface_call");
  }
  agent::host::HostAnswer surface_create(const std::string&, const std::optional<std::string>&,
                                         const std::optional<std::string>&) override {
    return unavailable("surface_create");
  }
  agent::host::HostAnswer surface_clone(const std::string&, const std::optional<std::string>&,
                                        const std::optional<std::string>&) override {
    return unavailable("surface_clone");
  }
  agent::host::HostAnswer surface_write(const std::string&, const std::string&, const std::string&) override {
    return unavailable("surface_write");
  }
  agent::host::HostAnswer surface_build(const std::string&) override { return unavailable("surface_build"); }
  agent::host::HostAnswer surface_install(const std::string&) override { return unavailable("surface_install"); }
  agent::host::HostAnswer surface_upgrade(const std::string&) override { return unavailable("surface_upgrade"); }
  agent::host::HostAnswer surface_remove(const std::string&) override { return unavailable("surface_remove"); }
  agent::host::HostAnswer palette_list() override;
  agent::host::HostAnswer palette_set(const std::string&, const std::optional<std::string>&, const nlohmann::json&,
                                      std::optional<bool>) override {
    return unavailable("palette_set");
  }
  agent::host::HostAnswer preference_set(const std::string& key, const std::string& value) override;

 private:
  static agent::host::HostAnswer unavailable(std::string_view tool);

  driver::Services& m_services;
  SessionReport m_session;  // a copy taken when the request started
};

}  // namespace shellcmd
