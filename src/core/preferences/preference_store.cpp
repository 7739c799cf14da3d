#include "core/preferences/preference_store.h"

#include "core/preferences/validate.h"
#include "core/util/expected.h"

namespace core::preferences {

PreferenceRow store::row_from_sql(const sqlite::Statement& statement) {
  return PreferenceRow{
      .key = statement.column_text(0),
      .value = statement.column_text(1),
      .source = statement.column_text(2),
      .created_at = statement.column_int64(3),
      .updated_at = statement.column_int64(4),
  };
}

}  // namespace core::preferences

namespace core::store {
namespace {

using preferences::PreferenceRow;

constexpr std::string_view SELECT_ROW =
    "SELECT pref_key, pref_value, source, created_at, updated_at FROM chat_preference";

CoreError failed(const Store& store, std::string what, const sqlite::SqliteError& error) {
  return store.error(std::move(what) + error.text());
}

preferences::Check checked(std::string_view key, std::string_view value, std::string_view source) {
  if (auto ok = preferences::validate_key(key); !ok) return ok;
  if (auto ok = preferences::validate_value(key, value); !ok) return ok;
  return preferences::validate_source(source);
}

}  // namespace

Result<std::optional<PreferenceRow>> preference_get(const Store& store, std::string_view key) {
  const std::string what = "preference read of '" + std::string(key) + "' failed: ";
  auto guard = store.conn();
  auto statement = guard->prepare(std::string(SELECT_ROW) + " WHERE pref_key = ?1");
  if (!statement) return std::unexpected(failed(store, what, statement.error()));
  statement->bind(1, key);
  auto row = statement->step();
  if (!row) return std::unexpected(failed(store, what, row.error()));
  if (!*row) return std::nullopt;
  return preferences::store::row_from_sql(*statement);
}

Result<PreferenceRow> preference_set(const Store& store, std::string_view key, std::string_view value,
                                     std::string_view source, std::int64_t now) {
  if (auto ok = checked(key, value, source); !ok) return std::unexpected(store.error(std::move(ok).error()));
  const std::string what = "preference write of '" + std::string(key) + "' failed: ";

  // The upsert and its read-back share one BEGIN IMMEDIATE transaction: the busy timeout applies
  // while the other program writes, and the row returned is the one this call wrote.
  auto guard = store.conn();
  auto transaction = sqlite::Transaction::begin(*guard);
  if (!transaction) return std::unexpected(failed(store, what, transaction.error()));
  {
    auto upsert = guard->prepare(
        "INSERT INTO chat_preference (pref_key, pref_value, source, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT (pref_key) DO UPDATE SET "
        "pref_value = excluded.pref_value, source = excluded.source, updated_at = excluded.updated_at");
    if (!upsert) return std::unexpected(failed(store, what, upsert.error()));
    upsert->bind(1, key).bind(2, value).bind(3, source).bind(4, now);
    if (auto done = upsert->run(); !done) return std::unexpected(failed(store, what, done.error()));
  }
  auto stored = preference_get(store, key);
  if (!stored) return util::propagate(stored);
  if (!*stored)
    return std::unexpected(store.error("preference '" + std::string(key) + "' was written but cannot be read back"));
  if (auto done = transaction->commit(); !done) return std::unexpected(failed(store, what, done.error()));
  return std::move(**stored);
}

Result<std::vector<PreferenceRow>> preference_list(const Store& store) {
  auto guard = store.conn();
  auto statement = guard->prepare(std::string(SELECT_ROW) + " ORDER BY pref_key");
  if (!statement) return std::unexpected(failed(store, "preference list prepare failed: ", statement.error()));
  std::vector<PreferenceRow> rows;
  for (;;) {
    auto row = statement->step();
    if (!row)
      return std::unexpected(
          failed(store, rows.empty() ? "preference list failed: " : "preference row failed: ", row.error()));
    if (!*row) return rows;
    rows.push_back(preferences::store::row_from_sql(*statement));
  }
}

Result<bool> preference_delete(const Store& store, std::string_view key) {
  const std::string what = "preference delete of '" + std::string(key) + "' failed: ";
  auto guard = store.conn();
  auto statement = guard->prepare("DELETE FROM chat_preference WHERE pref_key = ?1");
  if (!statement) return std::unexpected(failed(store, what, statement.error()));
  statement->bind(1, key);
  if (auto done = statement->run(); !done) return std::unexpected(failed(store, what, done.error()));
  return guard->changes() > 0;
}

}  // namespace core::store
