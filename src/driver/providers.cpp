// Provider set-up: catalog and provider views, configure, save, set model and remove.
// Each operation checks all its input before the one upsert at its end, so a refusal leaves the
// row as it was; credential files are only touched by removal.
#include "driver/providers.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "llm/credentials/provider_id.h"
#include "llm/dialect.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace driver::providers {
namespace {

namespace catalog = llm::catalog;
namespace credentials = llm::credentials;

// The id must match byte for byte; descriptor_for_row trims before it asks. The list is built for
// this call, so moving the match out of it takes nothing from later lookups.
std::optional<catalog::ProviderDescriptor> catalog_entry(std::string_view id) {
  for (auto& entry : catalog::ProviderCatalog::descriptors()) {
    if (entry.id == id) return std::move(entry);
  }
  return std::nullopt;
}

// The shared last step of save, configure and set model. The view is built from the provider just
// written, without reading the row again, and a failed write returns its error with no view.
std::expected<LlmProviderView, std::string> put_and_view(Services& services, const Provider& provider) {
  auto written = put_provider(services.store, provider);
  if (!written) return core::util::propagate(written);
  return provider_view(services.credentials, provider);
}

}  // namespace

// Callers continue with the parsed id and not the request's raw text, so the row and the
// credential file are addressed by the same checked value.
std::expected<credentials::ProviderId, std::string> checked_provider_id(std::string_view provider_id) {
  auto id = credentials::ProviderId::parse(provider_id);
  if (!id) return std::unexpected(id.error().text());
  return std::move(*id);
}

// For operations that need an existing row: the empty result of find_provider becomes a refusal
// here. llm_provider_configure calls find_provider directly because a missing row is normal there.
std::expected<Provider, std::string> configured_provider(const core::store::Store& store,
                                                        const credentials::ProviderId& provider_id) {
  auto provider = find_provider(store, provider_id.text());
  if (!provider) return core::util::propagate(provider);
  if (!*provider) return std::unexpected(fmt::format("provider '{}' is not configured", provider_id.text()));
  return std::move(**provider);
}

// Gives "openai-compatible | anthropic" for the refusal in llm_provider_save. The words come from
// dialect_name, but the set is listed by hand, so a new dialect has to be added here as well.
std::string known_kinds() {
  return fmt::format("{} | {}", llm::dialect_name(llm::Dialect::OpenAiCompatible),
                     llm::dialect_name(llm::Dialect::Anthropic));
}

// Keeps the catalog's order of methods, so callers see them in the order the entry lists them.
std::vector<LlmAuthMethodView> auth_method_views(const std::vector<catalog::AuthMethodSpec>& methods) {
  std::vector<LlmAuthMethodView> views;
  views.reserve(methods.size());
  for (const auto& method : methods) {
    const bool oauth = method.kind == llm::AuthKind::OAuth;
    // The flow is named only by sign-in settings, and no catalog method carries any.
    views.push_back({.kind = std::string(llm::auth_kind_name(method.kind)),
                     .label = oauth ? "Sign in with account" : "API key",
                     .flow = std::nullopt});
  }
  return views;
}

std::string key_storage_note(const credentials::CredentialStore& credentials) {
  return fmt::format("a plain-text file with 0600 permissions in {} — not the OS keychain",
                     credentials.root().string());
}

LlmCatalogProviderView catalog_view(const credentials::CredentialStore& credentials,
                                    const catalog::ProviderDescriptor& entry) {
  return {.id = entry.id,
          .label = entry.label,
          .description = entry.description,
          .dialect = std::string(llm::dialect_name(entry.dialect)),
          .base_url = entry.base_url,
          .docs_url = entry.docs_url,
          .auth_methods = auth_method_views(entry.auth_methods),
          .account_note = entry.account_note,
          .default_model = entry.default_model,
          .fallback_models = entry.fallback_models,
          .credential_required = entry.credential_required,
          .custom = entry.custom,
          .key_storage = key_storage_note(credentials)};
}

// Joins three sources: the row gives the endpoint, model and chosen method, the catalog descriptor
// gives the texts and offered methods, and the credential store tells what is actually stored. The
// credential's kind comes from the store, so it can differ from the row's auth method.
LlmProviderView provider_view(const credentials::CredentialStore& credentials, const Provider& row) {
  const auto entry = descriptor_for_row(row);
  auto summary = credentials.summary(row.provider_id);
  // A summary that cannot be read is treated as no credential, so this view cannot fail and one
  // bad file does not stop llm_providers_list.
  const std::optional<credentials::CredentialSummary> stored = summary ? *summary : std::nullopt;
  const bool has_credential = stored.has_value();
  return {.provider_id = row.provider_id,
          .kind = std::string(kind_text(row.kind)),
          .base_url = row.base_url,
          .model = row.model,
          .auth_method = std::string(auth_text(row.auth_method)),
          .auth_methods = entry ? auth_method_views(entry->auth_methods) : std::vector<LlmAuthMethodView>{},
          .account_label = row.account_label,
          .has_credential = has_credential,
          .has_key = has_credential,
          .credential_required = entry ? entry->credential_required : true,
          .credential_kind = stored ? std::optional<std::string>(llm::auth_kind_name(stored->kind)) : std::nullopt,
          .label = entry ? entry->label : row.provider_id,
          .description = entry ? entry->description : std::string(),
          .docs_url = entry ? entry->docs_url : std::string(),
          .key_storage = key_storage_note(credentials)};
}

// Always yields a descriptor. A catalog match is returned with the catalog's own base URL and
// models, not the row's. Any other id gets the custom entry filled from the row: with model "m1",
// the default model is "m1" and the fallback list is {"m1"}.
std::optional<catalog::ProviderDescriptor> descriptor_for_row(const Provider& row) {
  if (auto entry = catalog_entry(core::util::trim(row.provider_id))) return entry;
  // The catalog's own custom entry, built alone rather than found by building all nine again.
  auto custom = catalog::descriptors::custom();
  custom.base_url = row.base_url;
  custom.default_model = row.model;
  custom.fallback_models = {row.model};
  return custom;
}

std::vector<LlmCatalogProviderView> llm_catalog_list(Services& services) {
  std::vector<LlmCatalogProviderView> views;
  for (const auto& entry : catalog::ProviderCatalog::descriptors())
    views.push_back(catalog_view(services.credentials, entry));
  return views;
}

// Only a failure to read the rows fails the whole list; an unknown kind or method is shown as its
// stored text.
std::expected<std::vector<LlmProviderView>, std::string> llm_providers_list(Services& services) {
  auto providers = list_providers(services.store);
  if (!providers) return core::util::propagate(providers);
  std::vector<LlmProviderView> views;
  views.reserve(providers->size());
  for (const auto& provider : *providers) views.push_back(provider_view(services.credentials, provider));
  return views;
}

// The manual form, where the caller supplies dialect, address and model. The trimmed values are
// views into the request and are copied into strings only once every check has passed.
std::expected<LlmProviderView, std::string> llm_provider_save(Services& services, const ProviderSaveRequest& request) {
  auto id = checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  const std::string_view kind = core::util::trim(request.kind);
  const auto dialect = llm::parse_dialect(kind);
  if (!dialect) {
    return std::unexpected(fmt::format("unknown provider kind '{}' — Vellumo speaks {}", core::util::excerpt(kind), known_kinds()));
  }
  const std::string_view base = core::util::trim(request.base_url);
  if (base.empty()) return std::unexpected(std::string("base URL must not be empty"));
  const std::string_view chosen = core::util::trim(request.model);
  if (chosen.empty()) return std::unexpected(std::string("model must not be empty"));

  // Nothing is carried over from an existing row: saving over one that used an account login sets
  // the method to API key and clears the account label. The credential file stays as it is.
  const Provider provider{.provider_id = id->text(),
                          .kind = *dialect,
                          .base_url = std::string(base),
                          .model = std::string(chosen),
                          .auth_method = llm::AuthKind::ApiKey,
                          .account_label = std::nullopt,
                          .updated_at = stored_now(services)};
  return put_and_view(services, provider);
}

// The catalog form: the request picks an entry, a method and perhaps a model, while the dialect
// and base URL come from the entry. Configuring again therefore puts the catalog's base URL back
// in the row.
std::expected<LlmProviderView, std::string> llm_provider_configure(Services& services,
                                                                   const ProviderConfigureRequest& request) {
  auto id = checked_provider_id(request.catalog_id);
  if (!id) return core::util::propagate(id);
  auto entry = catalog_entry(id->text());
  if (!entry) {
    return std::unexpected(
        fmt::format("'{}' is not in the provider catalog — configure a custom endpoint instead", id->text()));
  }
  // The custom entry has no endpoint of its own to copy into a row, so it is sent to
  // llm_provider_save's form.
  if (entry->custom) {
    return std::unexpected(
        std::string("the custom provider needs an id, dialect, base URL and model — use the manual form"));
  }
  const auto method = llm::parse_auth_kind(core::util::trim(request.auth_method));
  if (!method)
    return std::unexpected(fmt::format("unknown auth method '{}' (expected api_key | oauth)", core::util::excerpt(request.auth_method)));
  // A valid word is not enough, as the entry must also list the method: "oauth" parses, but is
  // refused for an entry that offers only "api_key".
  const bool offered =
      std::ranges::any_of(entry->auth_methods, [&](const catalog::AuthMethodSpec& m) { return m.kind == *method; });
  if (!offered)
    return std::unexpected(fmt::format("{} does not document the '{}' auth method", entry->label, llm::auth_kind_name(*method)));
  std::string chosen(core::util::trim(request.model));
  // A blank model means the entry's default. The default can be empty too, hence the second check,
  // which keeps a row without a model from being written.
  if (chosen.empty()) chosen = entry->default_model;
  if (chosen.empty()) return std::unexpected(fmt::format("{} has no default model — choose one", entry->label));

  // The old row is needed only for its account label. A read failure stops here, before the write,
  // so a label is not lost because it could not be read.
  auto existing = find_provider(services.store, id->text());
  if (!existing) return core::util::propagate(existing);
  // A label belongs to the account of one method; switching method drops it. A method this build
  // does not know equals no requested one.
  std::optional<std::string> label;
  // With a stored "api_key" row labelled "work", configuring "api_key" again keeps "work", while
  // configuring "oauth" stores no label.
  if (*existing && (*existing)->auth_method == ProviderAuth(*method)) label = (*existing)->account_label;

  const Provider provider{.provider_id = id->text(),
                          .kind = entry->dialect,
                          .base_url = entry->base_url,
                          .model = std::move(chosen),
                          .auth_method = *method,
                          .account_label = std::move(label),
                          .updated_at = stored_now(services)};
  return put_and_view(services, provider);
}

std::expected<LlmProviderView, std::string> llm_provider_set_model(Services& services,
                                                                   const ProviderModelRequest& request) {
  auto id = checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  const std::string_view chosen = core::util::trim(request.model);
  if (chosen.empty()) return std::unexpected(std::string("model must not be empty"));
  // The whole row is read so that all but the model and update time go back as they were,
  // including an account label and words this build does not know.
  auto provider = configured_provider(services.store, *id);
  if (!provider) return core::util::propagate(provider);
  provider->model = std::string(chosen);
  provider->updated_at = stored_now(services);
  return put_and_view(services, *provider);
}

// The row goes first and the credential file second. If deleting the row fails, the file is
// untouched; if removing the file fails, the row is already gone, and a second call can still
// remove the file because a missing row is not an error.
std::expected<bool, std::string> llm_provider_remove(Services& services, const ProviderRequest& request) {
  auto id = checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  auto deleted = core::store::llm_provider_delete(services.store, id->text());
  if (!deleted) return std::unexpected(deleted.error().text());
  auto removed = services.credentials.remove(*id);
  if (!removed) return std::unexpected(removed.error().text());
  // True when either existed, so a key stored without a row also counts; false only when there was
  // neither a row nor a file.
  return *deleted || *removed;
}

}  // namespace driver::providers
