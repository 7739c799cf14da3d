// The built-in provider catalog: the providers Vellumo knows by name. It is code, not data:
// every call builds the same nine entries again and callers own their copies.
#pragma once

#include "llm/dialect.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm::catalog {

// The settings an account sign-in would need. No catalog entry documents one, so none carries
// them; the type exists so that sign-in and token freshness can ask the question.
struct OAuthSettings {};

struct AuthMethodSpec {
  AuthKind kind = AuthKind::ApiKey;
  std::optional<OAuthSettings> oauth = {};
};

struct ProviderDescriptor {
  std::string id = {};  // also the provider id a configured catalog provider is stored under
  std::string label = {};
  std::string description = {};
  Dialect dialect = Dialect::OpenAiCompatible;
  std::string base_url = {};  // empty for the custom entry
  std::string docs_url = {};  // empty for the custom entry
  std::string models_path = {};
  std::string default_model = {};               // empty for the custom entry
  std::vector<std::string> fallback_models = {};  // the default model first
  std::vector<AuthMethodSpec> auth_methods = {};
  std::optional<std::string> account_note = {};
  bool credential_required = true;
  bool custom = false;
};

struct ProviderCatalog {
  // The nine entries in catalog order, freshly built.
  [[nodiscard]] static std::vector<ProviderDescriptor> descriptors();
};

namespace descriptors {

// An entry offering only an API key, with the standard account note naming `label`.
[[nodiscard]] ProviderDescriptor descriptor(std::string_view id, std::string_view label, std::string_view description,
                              Dialect dialect, std::string_view base_url, std::string_view docs_url,
                              std::string_view models_path, std::string_view default_model,
                              std::vector<std::string> fallback_models, bool credential_required, bool custom);

// The model server on this machine.
[[nodiscard]] ProviderDescriptor local();

// The entry standing for any endpoint configured by hand.
[[nodiscard]] ProviderDescriptor custom();

}  // namespace descriptors

}  // namespace llm::catalog
