// Model-list cache rows: one statement each under the connection lock. The foreign key to
// llm_provider deletes an entry with its provider, and refuses an entry without one.
#include "core/store/model_cache.h"

#include "core/sqlite/query.h"

namespace core::store {

Result<std::optional<providers::CachedModels>> llm_model_cache_get(const Store& store, std::string_view provider_id) {
  constexpr std::string_view what = "llm model cache read failed";
  auto conn = store.conn();
  auto row = sqlite::query_one(
      *conn, "SELECT models_json, fetched_at FROM llm_models WHERE provider_id = ?1",
      [](const sqlite::Statement& statement) {
        return providers::CachedModels{.models_json = statement.column_text(0), .fetched_at = statement.column_int64(1)};
      },
      provider_id);
  if (!row) return std::unexpected(store.error(what, row.error().error));
  return std::move(*row);
}

Result<void> llm_model_cache_put(const Store& store, std::string_view provider_id, std::string_view models_json,
                                 std::int64_t fetched_at) {
  constexpr std::string_view what = "llm model cache write failed";
  constexpr std::string_view sql =
      "INSERT INTO llm_models (provider_id, models_json, fetched_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (provider_id) DO UPDATE SET models_json = excluded.models_json, fetched_at = excluded.fetched_at";
  auto conn = store.conn();
  auto done = sqlite::execute(*conn, sql, provider_id, models_json, fetched_at);
  if (!done) return std::unexpected(store.error(what, done.error()));
  return {};
}

}  // namespace core::store
