/*
 * Reads, writes, lists and deletes the rows of chat_preference through the store's connection.
 * Reads share one SELECT and one row mapper, and SQL failures are turned into a CoreError that
 * names the operation. A write validates its input, upserts, then calls preference_get while still
 * holding its own guard and open transaction. So store.conn() has to allow a second guard on the
 * same thread and yield the same connection, or the read-back would block or miss the uncommitted
 * row.
 */
#include "core/preferences/preference_store.h"

#include "core/preferences/validate.h"
#include "core/sqlite/query.h"
#include "core/util/expected.h"
#include "core/util/text.h"

namespace core::preferences {

// Columns are read by position, so this order must match the column list in SELECT_PREFERENCE.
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

namespace core::preferences {
namespace {

using preferences::PreferenceRow;

constexpr std::string_view SELECT_PREFERENCE =
    "SELECT pref_key, pref_value, source, created_at, updated_at FROM chat_preference";

CoreError preference_failed(const core::store::Store& store, std::string what, const sqlite::SqliteError& error) {
  return store.error(std::move(what) + error.text());
}

// Stops at the first failing check, so a bad key is reported before a bad value. The value's check
// also takes the key, which has passed by then.
preferences::Check checked(std::string_view key, std::string_view value, std::string_view source) {
  if (auto ok = preferences::validate_key(key); !ok) return ok;
  if (auto ok = preferences::validate_value(key, value); !ok) return ok;
  return preferences::validate_source(source);
}

}  // namespace

// A key without a row is a success holding nullopt; an error means the query itself failed.
Result<std::optional<PreferenceRow>> preference_get(const core::store::Store& store, std::string_view key) {
  auto guard = store.conn();
  auto row = sqlite::query_one(*guard, std::string(SELECT_PREFERENCE) + " WHERE pref_key = ?1",
                               preferences::store::row_from_sql, key);
  if (!row) return std::unexpected(preference_failed(store, "preference read of '" + core::util::excerpt(key) + "' failed: ", row.error().error));
  return std::move(*row);
}

Result<PreferenceRow> preference_set(const core::store::Store& store, std::string_view key, std::string_view value,
                                     std::string_view source, std::int64_t now) {
  // Checked before the connection is taken, so rejected input never reaches the database.
  if (auto ok = checked(key, value, source); !ok) return std::unexpected(store.error(std::move(ok).error()));
  const std::string what = "preference write of '" + core::util::excerpt(key) + "' failed: ";

  // The upsert and its read-back share one BEGIN IMMEDIATE transaction: the busy timeout applies
  // while the other program writes, and the row returned is the one this call wrote.
  auto guard = store.conn();
  auto transaction = sqlite::Transaction::begin(*guard);
  if (!transaction) return std::unexpected(preference_failed(store, what, transaction.error()));
  // On conflict created_at is left out of the update and keeps its first value. Setting a key at
  // 100 stores 100 and 100; setting it again at 250 leaves created_at 100 and updated_at 250.
  auto done = sqlite::execute(*guard,
                              "INSERT INTO chat_preference (pref_key, pref_value, source, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT (pref_key) DO UPDATE SET "
                              "pref_value = excluded.pref_value, source = excluded.source, updated_at = excluded.updated_at",
                              key, value, source, now);
  if (!done) return std::unexpected(preference_failed(store, what, done.error()));
  auto stored = preference_get(store, key);
  if (!stored) return core::util::propagate(stored);
  // The outer result only says the query worked; the inner optional must be tested too before it
  // is dereferenced below.
  if (!*stored)
    return std::unexpected(store.error("preference '" + core::util::excerpt(key) + "' was written but cannot be read back"));
  // The row is returned only after the commit succeeds, so a caller never gets a value that was
  // not stored.
  if (auto done = transaction->commit(); !done) return std::unexpected(preference_failed(store, what, done.error()));
  return std::move(**stored);
}

Result<std::vector<PreferenceRow>> preference_list(const core::store::Store& store) {
  auto guard = store.conn();
  auto rows = sqlite::query_all(*guard, std::string(SELECT_PREFERENCE) + " ORDER BY pref_key", preferences::store::row_from_sql);
  if (!rows) return std::unexpected(preference_failed(store, sqlite::list_failure("preference", rows.error().stage) + ": ", rows.error().error));
  return std::move(*rows);
}

// The key is not validated here, so one that breaks the rules simply matches no row and gives
// false.
Result<bool> preference_delete(const core::store::Store& store, std::string_view key) {
  const std::string what = "preference delete of '" + core::util::excerpt(key) + "' failed: ";
  auto guard = store.conn();
  if (auto done = sqlite::execute(*guard, "DELETE FROM chat_preference WHERE pref_key = ?1", key); !done)
    return std::unexpected(preference_failed(store, what, done.error()));
  // The count belongs to the connection's latest change, so it is read before the guard is
  // released and another statement can replace it.
  return guard->changes() > 0;
}

}  // namespace core::preferences
