// An AgentHost for tests: records every operation with its arguments and answers from a table,
// so the executor, the loop and the driver can be proven without the real host.
#pragma once

#include "agent/host.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct HostCall {
  std::string operation = {};
  nlohmann::json args = nlohmann::json::object();  // argument name → value; none is null
};

class TestAgentHost final : public agent::host::AgentHost {
 public:
  // The answer of an operation from now on; one without an entry answers an empty object.
  void answer(const std::string& operation, agent::host::HostAnswer answer) { m_answers[operation] = std::move(answer); }
  const std::vector<HostCall>& calls() const { return m_calls; }

  nlohmann::json session_surfaces() override;
  agent::host::HostAnswer surfaces() override;
  agent::host::HostAnswer surface_read(const std::string& surface_id, const std::string& path) override;
  agent::host::HostAnswer surface_call(const std::string& surface_id, const std::string& method,
                                       const nlohmann::json& params) override;
  agent::host::HostAnswer surface_create(const std::string& id, const std::optional<std::string>& name,
                                         const std::optional<std::string>& dir) override;
  agent::host::HostAnswer surface_clone(const std::string& url, const std::optional<std::string>& ref,
                                        const std::optional<std::string>& name) override;
  agent::host::HostAnswer surface_write(const std::string& bundle, const std::string& path,
                                        const std::string& content) override;
  agent::host::HostAnswer surface_build(const std::string& folder) override;
  agent::host::HostAnswer surface_install(const std::string& bundle) override;
  agent::host::HostAnswer surface_upgrade(const std::string& surface_id) override;
  agent::host::HostAnswer surface_remove(const std::string& surface_id) override;
  agent::host::HostAnswer palette_list() override;
  agent::host::HostAnswer palette_set(const std::string& palette_id, const std::optional<std::string>& name,
                                      const nlohmann::json& tokens, std::optional<bool> active) override;
  agent::host::HostAnswer preference_set(const std::string& key, const std::string& value) override;

 private:
  agent::host::HostAnswer reply(const std::string& operation, nlohmann::json args);

  std::map<std::string, agent::host::HostAnswer> m_answers;
  std::vector<HostCall> m_calls;
};

}  // namespace test_support
