// Provider rows: each operation is one statement under the connection lock, so each is atomic
// by itself; read-modify-write sequences belong to the callers.
#include "core/store/provider_rows.h"

#include "core/util/text.h"

#include <fmt/format.h>

namespace core::store {
namespace {

constexpr std::string_view kColumns = "provider_id, kind, base_url, model, auth_method, account_label, updated_at";

CoreError failed(const Store& store, std::string_view what, const sqlite::SqliteError& error) {
  return store.error(fmt::format("{}: {}", what, error.text()));
}

}  // namespace

providers::LlmProviderRow providers::row_from_sql(const sqlite::Statement& statement) {
  return {
      .provider_id = statement.column_text(0),
      .kind = statement.column_text(1),
      .base_url = statement.column_text(2),
      .model = statement.column_text(3),
      .auth_method = statement.column_text(4),
      .account_label = statement.column_optional_text(5),
      .updated_at = statement.column_int64(6),
  };
}

Result<std::optional<providers::LlmProviderRow>> llm_provider_get(const Store& store, std::string_view provider_id) {
  constexpr std::string_view what = "llm provider read failed";
  auto conn = store.conn();
  auto statement = conn->prepare(fmt::format("SELECT {} FROM llm_provider WHERE provider_id = ?1", kColumns));
  if (!statement) return std::unexpected(failed(store, what, statement.error()));
  statement->bind(1, provider_id);
  auto row = statement->step();
  if (!row) return std::unexpected(failed(store, what, row.error()));
  if (!*row) return std::nullopt;
  return providers::row_from_sql(*statement);
}

Result<void> llm_provider_put(const Store& store, const providers::LlmProviderRow& row) {
  constexpr std::string_view what = "llm provider upsert failed";
  // A true upsert: REPLACE would delete the row first and take the cached model list with it.
  constexpr std::string_view sql =
      "INSERT INTO llm_provider (provider_id, kind, base_url, model, auth_method, account_label, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT (provider_id) DO UPDATE SET kind = excluded.kind, base_url = excluded.base_url, "
      "model = excluded.model, auth_method = excluded.auth_method, "
      "account_label = excluded.account_label, updated_at = excluded.updated_at";
  const std::string_view auth_method =
      util::trim(row.auth_method).empty() ? std::string_view("api_key") : std::string_view(row.auth_method);
  auto conn = store.conn();
  auto statement = conn->prepare(sql);
  if (!statement) return std::unexpected(failed(store, what, statement.error()));
  statement->bind(1, row.provider_id)
      .bind(2, row.kind)
      .bind(3, row.base_url)
      .bind(4, row.model)
      .bind(5, auth_method)
      .bind(6, row.account_label)
      .bind(7, row.updated_at);
  auto done = statement->run();
  if (!done) return std::unexpected(failed(store, what, done.error()));
  return {};
}

Result<std::vector<providers::LlmProviderRow>> llm_provider_list(const Store& store) {
  auto conn = store.conn();
  auto statement = conn->prepare(fmt::format("SELECT {} FROM llm_provider ORDER BY provider_id", kColumns));
  if (!statement) return std::unexpected(failed(store, "llm provider list prepare failed", statement.error()));
  std::vector<providers::LlmProviderRow> rows;
  for (bool first = true;; first = false) {
    auto row = statement->step();
    // The first step is where the query starts; later ones only fetch rows.
    if (!row) return std::unexpected(failed(store, first ? "llm provider list failed" : "llm provider row failed", row.error()));
    if (!*row) return rows;
    rows.push_back(providers::row_from_sql(*statement));
  }
}

Result<bool> llm_provider_delete(const Store& store, std::string_view provider_id) {
  constexpr std::string_view what = "llm provider delete failed";
  auto conn = store.conn();
  auto statement = conn->prepare("DELETE FROM llm_provider WHERE provider_id = ?1");
  if (!statement) return std::unexpected(failed(store, what, statement.error()));
  statement->bind(1, provider_id);
  auto done = statement->run();
  if (!done) return std::unexpected(failed(store, what, done.error()));
  return conn->changes() > 0;
}

}  // namespace core::store
