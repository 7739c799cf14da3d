/*
 * Turns each host operation into one call of reply(), which takes the operation's name and its
 * arguments as a JSON object. reply() appends them to m_calls and then looks the name up in
 * m_answers. The name strings used here are therefore the keys a test must pass to answer(), and
 * the ones it finds in calls().
 */
#include "support/test_agent_host.h"

namespace test_support {
namespace {

using agent::host::HostAnswer;
using nlohmann::json;

// An absent value is recorded as an explicit null, so the key stays in the arguments: a call
// without a name gives "name": null.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

// Records before looking up, so a call that is answered with an error is in the list too. The
// stored answer is copied out and serves later calls of the same operation as well.
HostAnswer TestAgentHost::reply(const std::string& operation, json args) {
  m_calls.push_back(HostCall{.operation = operation, .args = std::move(args)});
  const auto found = m_answers.find(operation);
  if (found == m_answers.end()) return json::object();
  return found->second;
}

json TestAgentHost::session_surfaces() {
  auto answer = reply("session_surfaces", json::object());
  // This operation returns plain JSON and has no way to pass an error on, so an error in the table
  // becomes an empty object.
  return answer ? *answer : json::object();
}

HostAnswer TestAgentHost::surfaces() { return reply("surfaces", json::object()); }

HostAnswer TestAgentHost::surface_read(const std::string& surface_id, const std::string& path) {
  // Each inner pair begins with a string, so nlohmann reads the braces as an object and not as
  // nested arrays.
  return reply("surface_read", {{"surface_id", surface_id}, {"path", path}});
}

HostAnswer TestAgentHost::surface_call(const std::string& surface_id, const std::string& method, const json& params) {
  return reply("surface_call", {{"surface_id", surface_id}, {"method", method}, {"params", params}});
}

HostAnswer TestAgentHost::surface_create(const std::string& id, const std::optional<std::string>& name,
                                         const std::optional<std::string>& dir) {
  return reply("surface_create", {{"id", id}, {"name", optional_text(name)}, {"dir", optional_text(dir)}});
}

HostAnswer TestAgentHost::surface_clone(const std::string& url, const std::optional<std::string>& ref,
                                        const std::optional<std::string>& name) {
  return reply("surface_clone", {{"url", url}, {"ref", optional_text(ref)}, {"name", optional_text(name)}});
}

HostAnswer TestAgentHost::surface_write(const std::string& bundle, const std::string& path,
                                        const std::string& content) {
  return reply("surface_write", {{"bundle", bundle}, {"path", path}, {"content", content}});
}

HostAnswer TestAgentHost::surface_build(const std::string& folder) { return reply("surface_build", {{"folder", folder}}); }

HostAnswer TestAgentHost::surface_install(const std::string& bundle) {
  return reply("surface_install", {{"bundle", bundle}});
}

HostAnswer TestAgentHost::surface_upgrade(const std::string& surface_id) {
  return reply("surface_upgrade", {{"surface_id", surface_id}});
}

HostAnswer TestAgentHost::surface_remove(const std::string& surface_id) {
  return reply("surface_remove", {{"surface_id", surface_id}});
}

HostAnswer TestAgentHost::palette_list() { return reply("palette_list", json::object()); }

HostAnswer TestAgentHost::palette_set(const std::string& palette_id, const std::optional<std::string>& name,
                                      const json& tokens, std::optional<bool> active) {
  // `active` has three states: the condition asks whether a value is present, not whether it is
  // true, so false is recorded as false and only an absent one as null.
  return reply("palette_set", {{"palette_id", palette_id},
                               {"name", optional_text(name)},
                               {"tokens", tokens},
                               {"active", active ? json(*active) : json(nullptr)}});
}

HostAnswer TestAgentHost::preference_set(const std::string& key, const std::string& value) {
  return reply("preference_set", {{"key", key}, {"value", value}});
}

}  // namespace test_support
