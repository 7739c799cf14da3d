// Provider rows: each operation is one statement under the connection lock, so each is atomic
// by itself; read-modify-write sequences belong to the callers.
#include "core/store/provider_rows.h"

#include "core/sqlite/query.h"
#include "core/util/text.h"

#include <fmt/format.h>

namespace core::store {
namespace {

// Shared by the get and list queries. The order has to match the column numbers 0 to 6 in
// row_from_sql, which reads by position, so a column is added or moved in both places.
constexpr std::string_view COLUMNS = "provider_id, kind, base_url, model, auth_method, account_label, updated_at";

}  // namespace

// A NULL label stays apart from an empty one, while NULL in the other text columns would read as
// an empty string.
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
  auto row = sqlite::query_one(*conn, fmt::format("SELECT {} FROM llm_provider WHERE provider_id = ?1", COLUMNS),
                               providers::row_from_sql, provider_id);
  if (!row) return std::unexpected(store.error(what, row.error().error));
  return std::move(*row);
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
  // An auth method that is empty or all white space is stored as "api_key"; another is stored as
  // given, surrounding spaces included, since the trimmed text serves only the test.
  const std::string_view auth_method =
      core::util::trim(row.auth_method).empty() ? std::string_view("api_key") : std::string_view(row.auth_method);
  auto conn = store.conn();
  // Arguments bind in order as ?1 to ?7. A row without an account label binds NULL, and on
  // conflict that overwrites a label stored earlier.
  auto done = sqlite::execute(*conn, sql, row.provider_id, row.kind, row.base_url, row.model, auth_method,
                              row.account_label, row.updated_at);
  if (!done) return std::unexpected(store.error(what, done.error()));
  return {};
}

Result<std::vector<providers::LlmProviderRow>> llm_provider_list(const Store& store) {
  auto conn = store.conn();
  auto rows = sqlite::query_all(*conn, fmt::format("SELECT {} FROM llm_provider ORDER BY provider_id", COLUMNS),
                                providers::row_from_sql);
  // The stage picks the wording: a failure on the third row gives "llm provider row failed", one
  // while preparing "llm provider list prepare failed".
  if (!rows) return std::unexpected(store.error(sqlite::list_failure("llm provider", rows.error().stage), rows.error().error));
  return std::move(*rows);
}

Result<bool> llm_provider_delete(const Store& store, std::string_view provider_id) {
  constexpr std::string_view what = "llm provider delete failed";
  auto conn = store.conn();
  auto done = sqlite::execute(*conn, "DELETE FROM llm_provider WHERE provider_id = ?1", provider_id);
  if (!done) return std::unexpected(store.error(what, done.error()));
  // changes() belongs to the connection and reports its latest write, so it is read while `conn`
  // is still held; another write in between would replace the count. Rows removed through the
  // foreign key are not counted, and an unknown id gives 0, hence false.
  return conn->changes() > 0;
}

}  // namespace core::store
