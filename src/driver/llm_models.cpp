// Model lists with their cache policy, dialect and credential resolution, key storage and
// sign-out. The cache never ages: only a successful refresh replaces it, and a failed one
// leaves it as it was and says why in the view.
#include "driver/llm_models.h"

#include "core/store/model_cache.h"
#include "core/util/expected.h"
#include "core/util/log.h"
#include "core/util/text.h"
#include "llm/discovery/discovery.h"
#include "llm/oauth/token.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace driver::llm_models {
namespace {

namespace catalog = llm::catalog;
namespace credentials = llm::credentials;
namespace discovery = llm::discovery;
using driver::providers::Provider;
using driver::providers::LlmModelsView;

// What a listing shows when it does not use a fresh fetch: the cache, else the fallback names.
struct Shown {
  std::vector<discovery::ModelEntry> models = {};
  // One of "cache", "fallback", "none" or "discovered", the last set only after a successful
  // fetch.
  std::string source = {};
  // Set for "cache" and "discovered"; fallback names have no fetch time.
  std::optional<std::uint64_t> fetched_at = {};
};

Shown cached_or_fallback(const std::optional<core::store::providers::CachedModels>& cache,
                         const std::vector<std::string>& fallback_names) {
  if (cache) {
    // Cached text that does not parse counts as no cache at all, so the listing goes on to the
    // fallback names instead of failing.
    if (auto models = discovery::parse_cached(cache->models_json)) {
      // The stored time is signed and the view's is not. Without the clamp, -5 would turn into
      // 18446744073709551611; with it, the result is 0.
      return {.models = std::move(*models),
              .source = "cache",
              .fetched_at = static_cast<std::uint64_t>(std::max<std::int64_t>(cache->fetched_at, 0))};
    }
  }
  Shown shown;
  for (const auto& name : fallback_names) shown.models.push_back(discovery::ModelEntry::from_id(name));
  // With no fallback names the list stays empty, and "none" tells that apart from a "fallback"
  // list that has names.
  shown.source = shown.models.empty() ? "none" : "fallback";
  return shown;
}

// The credential a model-list request sends. An entry that needs none sends what is stored, if
// anything, and never the placeholder: a real list endpoint may refuse a made-up key.
std::expected<std::optional<credentials::Credential>, std::string> listing_credential(
    const credentials::CredentialStore& store, const Provider& row,
    const std::optional<catalog::ProviderDescriptor>& entry, const core::clock::Clock& clock) {
  // A row without a catalog entry is treated as needing a credential, so a missing one ends the
  // refresh with an error before any request is made.
  if (!entry || entry->credential_required) {
    auto credential = resolve_credential(store, row, entry, clock);
    if (!credential) return core::util::propagate(credential);
    return std::move(*credential);
  }
  // Here an absent credential is a valid result: the empty optional goes on to the fetch, and only
  // a failed load is an error.
  auto stored = store.load(row.provider_id);
  if (!stored) return std::unexpected(stored.error().text());
  return std::move(*stored);
}

// Fetches and caches the list, or gives the failure's display text.
std::expected<Shown, std::string> refreshed(Services& services, const Provider& row,
                                            const std::optional<catalog::ProviderDescriptor>& entry,
                                            llm::Dialect dialect) {
  auto credential = listing_credential(services.credentials, row, entry, services.clock);
  if (!credential) return core::util::propagate(credential);
  const std::string_view models_path = entry ? std::string_view(entry->models_path) : std::string_view("/models");
  auto models = discovery::fetch_models(row.base_url, models_path, dialect, *credential);
  if (!models) return std::unexpected(models.error().text());
  // The time is taken once, after the fetch, so the cache row and the returned view carry the same
  // value.
  const std::int64_t now = stored_now(services);
  // The fetched list is shown even when it cannot be kept; the next listing then falls back.
  if (auto text = discovery::models_json(*models)) {
    // A failed cache write is only logged, because the fetched list is still good to show.
    if (auto kept = core::store::llm_model_cache_put(services.store, row.provider_id, *text, now); !kept)
      core::util::log_warning(fmt::format("the model list of '{}' was shown but not cached: {}", row.provider_id, kept.error().text()));
  }
  return Shown{.models = std::move(*models), .source = "discovered", .fetched_at = static_cast<std::uint64_t>(now)};
}

LlmModelsView models_view(std::string provider_id, Shown shown, std::optional<std::string> error,
                          std::string default_model) {
  LlmModelsView view{.provider_id = std::move(provider_id),
                     .models = {},
                     .source = std::move(shown.source),
                     .fetched_at = shown.fetched_at,
                     .error = std::nullopt,
                     .default_model = std::move(default_model),
                     .custom_allowed = true};
  for (auto& model : shown.models) view.models.push_back({.id = std::move(model.id), .label = std::move(model.label)});
  // An error made only of whitespace is dropped, so the view's error is either absent or has
  // visible text.
  if (error && !core::util::trim(*error).empty()) view.error = std::move(error);
  return view;
}

// The sign-in settings of the entry's first account method, which no catalog entry has.
std::optional<catalog::OAuthSettings> oauth_settings(const std::optional<catalog::ProviderDescriptor>& entry) {
  if (!entry) return std::nullopt;
  for (const auto& method : entry->auth_methods) {
    if (method.kind == llm::AuthKind::OAuth) return method.oauth;
  }
  return std::nullopt;
}

}  // namespace

// Checks the id, row and dialect, reads the cache, and only then decides whether to fetch. Errors
// up to that point fail the call. A failed refresh does not: it returns a normal view with the
// cached or fallback models and the failure text in error.
std::expected<LlmModelsView, std::string> llm_models_list(Services& services, const ModelsListRequest& request) {
  auto id = driver::providers::checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  auto row = driver::providers::configured_provider(services.store, *id);
  if (!row) return core::util::propagate(row);
  const auto entry = driver::providers::descriptor_for_row(*row);
  // The dialect is needed only for a fetch but is checked for every listing, so a row with an
  // unknown kind is refused even when its models are cached.
  auto dialect = provider_dialect(*row);
  if (!dialect) return core::util::propagate(dialect);
  // Without an entry the row's own model serves as both the default and the single fallback name.
  const std::string default_model = entry ? entry->default_model : row->model;
  const std::vector<std::string> fallback = entry ? entry->fallback_models : std::vector<std::string>{row->model};
  // The cache is read before the refresh, so a failed fetch has it at hand. If this read fails,
  // the call ends here, even when a refresh was asked for.
  auto cache = core::store::llm_model_cache_get(services.store, id->text());
  if (!cache) return std::unexpected(cache.error().text());

  if (!request.refresh) return models_view(id->text(), cached_or_fallback(*cache, fallback), std::nullopt, default_model);
  auto fresh = refreshed(services, *row, entry, *dialect);
  if (!fresh) return models_view(id->text(), cached_or_fallback(*cache, fallback), fresh.error(), default_model);
  return models_view(id->text(), std::move(*fresh), std::nullopt, default_model);
}

// kind holds either a known dialect or something else; in the second case the message quotes the
// row's kind and lists the known ones.
std::expected<llm::Dialect, std::string> provider_dialect(const Provider& row) {
  if (const auto* dialect = std::get_if<llm::Dialect>(&row.kind)) return *dialect;
  return std::unexpected(fmt::format("provider '{}' has an unknown kind '{}' — Vellumo speaks {}", row.provider_id,
                                     driver::providers::kind_text(row.kind), driver::providers::known_kinds()));
}

// Works in a fixed order: refuse an unknown auth method, load the stored credential, stand in the
// placeholder or refuse when there is none, then return a fresh credential as it is and renew one
// that is not.
std::expected<credentials::Credential, std::string> resolve_credential(
    const credentials::CredentialStore& credentials, const Provider& row,
    const std::optional<catalog::ProviderDescriptor>& entry, const core::clock::Clock& clock) {
  // Which credential a method this build does not know would send is a guess; refuse it instead.
  if (const auto* unknown = std::get_if<driver::providers::UnknownWord>(&row.auth_method)) {
    return std::unexpected(fmt::format("provider '{}' has an unknown auth method '{}' — Vellumo knows api_key | oauth",
                                       row.provider_id, unknown->stored));
  }
  auto stored = credentials.load(row.provider_id);
  if (!stored) return std::unexpected(stored.error().text());
  // The load succeeded but found nothing. Only an entry that says it needs no credential gets the
  // placeholder key; a row without an entry gets the error.
  if (!*stored) {
    if (entry && !entry->credential_required) {
      return credentials::Credential{.value = credentials::Credential::ApiKey{.key = std::string(PLACEHOLDER_API_KEY)}};
    }
    return std::unexpected(
        fmt::format("no credential is stored for '{}' — add an API key or sign in", row.provider_id));
  }
  // One reading of the clock serves both the freshness test and the renewal, so the two cannot
  // disagree about the time.
  const std::uint64_t now = clock.now_secs();
  if (llm::oauth::token::is_fresh(**stored, now)) return std::move(**stored);
  // The credential is moved only on this path, after the freshness test has finished with it. An
  // entry without an OAuth method gives no settings, and a failed renewal becomes the error text.
  auto renewed = llm::oauth::token::ensure_fresh(oauth_settings(entry), std::move(**stored), now);
  if (!renewed) return std::unexpected(renewed.error().text());
  return std::move(*renewed);
}

// Removes the credential first and updates the row second. If the row cannot be read or written,
// the caller gets an error although the credential is already gone.
std::expected<bool, std::string> llm_sign_out(Services& services, const ProviderRequest& request) {
  auto id = driver::providers::checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  auto removed = services.credentials.remove(*id);
  if (!removed) return std::unexpected(removed.error().text());
  auto row = driver::providers::find_provider(services.store, id->text());
  if (!row) return core::util::propagate(row);
  // A missing row is no error: a credential can be removed for an id that has no configured
  // provider.
  if (*row) {
    (*row)->account_label = std::nullopt;
    (*row)->updated_at = stored_now(services);
    auto written = driver::providers::put_provider(services.store, **row);
    if (!written) return core::util::propagate(written);
  }
  // Tells whether a credential was removed, not whether a row was changed.
  return *removed;
}

// Stores the key before touching the row, so an error from the row steps leaves the new key in
// place.
std::expected<void, std::string> llm_key_set_for_slot(Services& services, const KeySetRequest& request) {
  auto id = driver::providers::checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  auto stored = services.credentials.put_api_key(*id, request.api_key);
  if (!stored) return std::unexpected(stored.error().text());
  auto row = driver::providers::find_provider(services.store, id->text());
  if (!row) return core::util::propagate(row);
  // Without a row the key alone is kept and the call succeeds, so a key can be stored before its
  // provider is configured.
  if (!*row) return {};
  (*row)->auth_method = llm::AuthKind::ApiKey;
  (*row)->account_label = std::nullopt;
  (*row)->updated_at = stored_now(services);
  // The row now names the API key method and has no account label, which matches the credential
  // just stored.
  return driver::providers::put_provider(services.store, **row);
}

// Unlike llm_sign_out, this leaves the provider row alone: its account label and update time stay
// as they were. The result is false when there was no credential to remove.
std::expected<bool, std::string> llm_key_clear(Services& services, const ProviderRequest& request) {
  auto id = driver::providers::checked_provider_id(request.provider_id);
  if (!id) return core::util::propagate(id);
  auto removed = services.credentials.remove(*id);
  if (!removed) return std::unexpected(removed.error().text());
  return *removed;
}

}  // namespace driver::llm_models
