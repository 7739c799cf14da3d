// The one interface through which every tool of a conversation turn reaches the rest of the
// system. One operation per tool, in the order of the tool catalogue (tool_catalogue.h); the loop and
// the driver only hand a reference on, so no caller knows the implementing type.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

namespace agent::host {

// A host operation's answer: a free-form JSON value for the model, or one refusal text shown to
// the model as it stands.
using HostAnswer = std::expected<nlohmann::json, std::string>;

// The executor has already trimmed every text and turned blank optional texts into none; `params`
// and `tokens` arrive as JSON objects (empty when the call named none). No operation throws or
// ends the turn; they are called one at a time, on the tool loop's thread.
class AgentHost {
 public:
  virtual ~AgentHost() = default;

  virtual nlohmann::json session_surfaces() = 0;  // never fails
  [[nodiscard]] virtual HostAnswer surfaces() = 0;
  [[nodiscard]] virtual HostAnswer surface_read(const std::string& surface_id, const std::string& path) = 0;
  [[nodiscard]] virtual HostAnswer surface_call(const std::string& surface_id, const std::string& method,
                                  const nlohmann::json& params) = 0;
  [[nodiscard]] virtual HostAnswer surface_create(const std::string& id, const std::optional<std::string>& name,
                                    const std::optional<std::string>& dir) = 0;
  [[nodiscard]] virtual HostAnswer surface_clone(const std::string& url, const std::optional<std::string>& ref,
                                   const std::optional<std::string>& name) = 0;
  [[nodiscard]] virtual HostAnswer surface_write(const std::string& bundle, const std::string& path,
                                   const std::string& content) = 0;
  [[nodiscard]] virtual HostAnswer surface_build(const std::string& folder) = 0;
  [[nodiscard]] virtual HostAnswer surface_install(const std::string& bundle) = 0;
  [[nodiscard]] virtual HostAnswer surface_upgrade(const std::string& surface_id) = 0;
  [[nodiscard]] virtual HostAnswer surface_remove(const std::string& surface_id) = 0;
  [[nodiscard]] virtual HostAnswer palette_list() = 0;
  [[nodiscard]] virtual HostAnswer palette_set(const std::string& palette_id, const std::optional<std::string>& name,
                                 const nlohmann::json& tokens, std::optional<bool> active) = 0;
  [[nodiscard]] virtual HostAnswer preference_set(const std::string& key, const std::string& value) = 0;
};

}  // namespace agent::host
