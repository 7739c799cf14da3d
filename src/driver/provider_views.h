// The provider views as the page and the command-line program see them: catalog entries,
// configured providers and model lists. Keys are written in the order visit_fields names them,
// absent optionals as null. No view ever carries a key or token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace driver::providers {

struct LlmAuthMethodView {
  std::string kind = {};                 // "api_key" or "oauth"
  std::string label = {};                // "API key" or "Sign in with account"
  std::optional<std::string> flow = {};  // "pkce" or "device_code" for a method with sign-in settings
};
template <class F>
void visit_fields(const LlmAuthMethodView& v, F&& field) {
  field("kind", v.kind);
  field("label", v.label);
  field("flow", v.flow);
}

struct LlmCatalogProviderView {
  std::string id = {};
  std::string label = {};
  std::string description = {};
  std::string dialect = {};
  std::string base_url = {};
  std::string docs_url = {};
  std::vector<LlmAuthMethodView> auth_methods = {};
  std::optional<std::string> account_note = {};
  std::string default_model = {};
  std::vector<std::string> fallback_models = {};
  bool credential_required = true;
  bool custom = false;
  std::string key_storage = {};
};
template <class F>
void visit_fields(const LlmCatalogProviderView& v, F&& field) {
  field("id", v.id);
  field("label", v.label);
  field("description", v.description);
  field("dialect", v.dialect);
  field("base_url", v.base_url);
  field("docs_url", v.docs_url);
  field("auth_methods", v.auth_methods);
  field("account_note", v.account_note);
  field("default_model", v.default_model);
  field("fallback_models", v.fallback_models);
  field("credential_required", v.credential_required);
  field("custom", v.custom);
  field("key_storage", v.key_storage);
}

struct LlmProviderView {
  std::string provider_id = {};
  std::string kind = {};
  std::string base_url = {};
  std::string model = {};
  std::string auth_method = {};
  std::vector<LlmAuthMethodView> auth_methods = {};
  std::optional<std::string> account_label = {};  // the row's, not the credential file's
  bool has_credential = false;
  bool has_key = false;  // always equal to has_credential
  bool credential_required = true;
  std::optional<std::string> credential_kind = {};
  std::string label = {};
  std::string description = {};
  std::string docs_url = {};
  std::string key_storage = {};
};
template <class F>
void visit_fields(const LlmProviderView& v, F&& field) {
  field("provider_id", v.provider_id);
  field("kind", v.kind);
  field("base_url", v.base_url);
  field("model", v.model);
  field("auth_method", v.auth_method);
  field("auth_methods", v.auth_methods);
  field("account_label", v.account_label);
  field("has_credential", v.has_credential);
  field("has_key", v.has_key);
  field("credential_required", v.credential_required);
  field("credential_kind", v.credential_kind);
  field("label", v.label);
  field("description", v.description);
  field("docs_url", v.docs_url);
  field("key_storage", v.key_storage);
}

struct LlmModelOptionView {
  std::string id = {};
  std::optional<std::string> label = {};
};
template <class F>
void visit_fields(const LlmModelOptionView& v, F&& field) {
  field("id", v.id);
  field("label", v.label);
}

struct LlmModelsView {
  std::string provider_id = {};
  std::vector<LlmModelOptionView> models = {};
  std::string source = {};                      // "discovered", "cache", "fallback" or "none"
  std::optional<std::uint64_t> fetched_at = {};  // seconds since 1970; null for fallback and none
  std::optional<std::string> error = {};        // why a requested fetch did not happen or failed
  std::string default_model = {};
  bool custom_allowed = true;
};
template <class F>
void visit_fields(const LlmModelsView& v, F&& field) {
  field("provider_id", v.provider_id);
  field("models", v.models);
  field("source", v.source);
  field("fetched_at", v.fetched_at);
  field("error", v.error);
  field("default_model", v.default_model);
  field("custom_allowed", v.custom_allowed);
}

}  // namespace driver::providers
