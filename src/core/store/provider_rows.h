// Rows of the table llm_provider: one configured model provider as stored.
// The store writes what it is given; provider set-up decides what goes in (driver/llm).
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"
#include "core/store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::store::providers {

struct LlmProviderRow {
  std::string provider_id = {};
  std::string kind = {};          // "openai-compatible" or "anthropic"
  std::string base_url = {};
  std::string model = {};
  std::string auth_method = {};   // "api_key" or "oauth"; blank is written as "api_key"
  std::optional<std::string> account_label = {};
  std::int64_t updated_at = 0;    // seconds since 1970, set by the caller
};

// Maps the seven columns in table order, as every select here lists them.
LlmProviderRow row_from_sql(const sqlite::Statement& statement);

}  // namespace core::store::providers

namespace core::store {

// The row whose id equals `provider_id` byte for byte, or none.
[[nodiscard]] Result<std::optional<providers::LlmProviderRow>> llm_provider_get(const Store& store, std::string_view provider_id);

// Inserts or updates in place, so the provider's cached model list survives; fails on the table's checks.
[[nodiscard]] Result<void> llm_provider_put(const Store& store, const providers::LlmProviderRow& row);

// Every row in byte order of provider_id.
[[nodiscard]] Result<std::vector<providers::LlmProviderRow>> llm_provider_list(const Store& store);

// True when a row was deleted; its cached model list goes with it.
[[nodiscard]] Result<bool> llm_provider_delete(const Store& store, std::string_view provider_id);

}  // namespace core::store
