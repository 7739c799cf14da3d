// The per-provider cache of the last fetched model list (table llm_models).
// The store attaches no meaning to the fetch time; the cache policy is the model-list operation's.
#pragma once

#include "core/core_error.h"
#include "core/store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::store::providers {

struct CachedModels {
  std::string models_json = {};  // a JSON array, returned exactly as stored
  std::int64_t fetched_at = 0;   // seconds since 1970, set by the caller
};

}  // namespace core::store::providers

namespace core::store {

// The cached list of `provider_id` (matched byte for byte), or none.
[[nodiscard]] Result<std::optional<providers::CachedModels>> llm_model_cache_get(const Store& store, std::string_view provider_id);

// Replaces the cached list; fails when the provider has no row or the text is not a JSON array.
[[nodiscard]] Result<void> llm_model_cache_put(const Store& store, std::string_view provider_id, std::string_view models_json,
                                 std::int64_t fetched_at);

}  // namespace core::store
