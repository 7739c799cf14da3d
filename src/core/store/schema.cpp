/*
 * Brings a connection to the current layout and checks the result. apply_schema reads the version
 * and application id, hands a file that does not match to create_and_migrate, and ends with
 * verify_tables in either case. The first readings are made without a lock, so run_batch_once
 * repeats the test inside its write transaction before it changes anything. configure_connection
 * has to run before apply_schema, because SQLite ignores a change of foreign_keys inside a
 * transaction.
 */
#include "core/store/schema.h"

#include "core/store/schema_sql.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace core::store::schema {
namespace {

// Eight of these come from CREATION_BATCH and chat_preference from MIGRATION_2_TO_3. A table added
// by a later batch is checked only once it is named here and the array size raised.
constexpr std::array<std::string_view, 9> TABLES = {
    "llm_provider", "llm_models", "chat_thread", "chat_message", "chat_prompt",
    "chat_preference", "surface_install", "palette", "palette_state"};

// Before 3.41 SQLite counts json_type() in a CHECK constraint as unsafe when the schema is not
// trusted, so the file could never be written; those libraries keep their default.
constexpr int TRUSTED_SCHEMA_OFF_FLOOR = 3041000;

sqlite::SqlResult<std::int64_t> read_integer_pragma(sqlite::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  return *row ? statement->column_int64(0) : 0;
}

Result<std::uint32_t> user_version_or_store_error(sqlite::Connection& connection, const std::filesystem::path& path) {
  auto version = read_user_version(connection);
  if (!version) return std::unexpected(CoreError::store(path, "could not read user_version: " + version.error().text()));
  return *version;
}

// Runs one batch inside a write transaction, after checking under the lock that another opener
// has not already done the work (`still_needed` reads the file again).
template <class StillNeeded>
sqlite::SqlResult<void> run_batch_once(sqlite::Connection& connection, std::string_view batch, StillNeeded still_needed) {
  auto transaction = sqlite::Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto needed = still_needed();
  if (!needed) return std::unexpected(needed.error());
  // Another opener has finished the work, so the transaction ends with nothing written and counts
  // as success. The caller reads the version again and goes on from there.
  if (!*needed) return transaction->commit();
  // The batch sets the version number along with its tables, and SQLite keeps both under the
  // transaction, so other connections see them change together at the commit.
  if (auto done = connection.exec(batch); !done) return done;
  return transaction->commit();
}

// Takes a new file through both batches: version 0 becomes 2 by creation, the first pass of the
// loop makes it 3, and the second pass returns. A version 2 file with the right id skips creation.
Result<void> create_and_migrate(sqlite::Connection& connection, const std::filesystem::path& path,
                                std::uint32_t version, std::int32_t application_id) {
  if (version == 0 || application_id != APPLICATION_ID) {
    // If two openers both read version 0, the one that waited for the lock now finds the other's
    // version and id, gets false and skips the batch, whose CREATE TABLE statements would fail a
    // second time.
    auto created = run_batch_once(connection, CREATION_BATCH, [&]() -> sqlite::SqlResult<bool> {
      auto v = read_user_version(connection);
      auto a = read_application_id(connection);
      if (!v) return std::unexpected(v.error());
      if (!a) return std::unexpected(a.error());
      return *v == 0 || *a != APPLICATION_ID;
    });
    if (!created)
      return std::unexpected(CoreError::schema(SCHEMA_VERSION, fmt::format("could not apply schema v{}: {}", SCHEMA_VERSION, created.error().text())));
  }
  for (;;) {
    auto v = user_version_or_store_error(connection, path);
    if (!v) return std::unexpected(v.error());
    if (*v < OLDEST_UPGRADED_VERSION)
      return std::unexpected(CoreError::schema(SCHEMA_VERSION, fmt::format(
          "schema v{} predates the migration path this build carries; the oldest file it upgrades is v{}", *v, OLDEST_UPGRADED_VERSION)));
    // A version above 3 also leaves here; apply_schema compares the final number and reports it.
    if (*v > 2) return {};
    auto migrated = run_batch_once(connection, MIGRATION_2_TO_3, [&]() -> sqlite::SqlResult<bool> {
      auto now = read_user_version(connection);
      if (!now) return std::unexpected(now.error());
      return *now == 2;
    });
    if (!migrated)
      return std::unexpected(CoreError::schema(SCHEMA_VERSION, fmt::format("could not migrate schema v2 to v3: {}", migrated.error().text())));
    // Without this test a batch that left the version at 2 would make the loop run for ever. If
    // this read fails, the next pass reads again and reports the error.
    auto after = read_user_version(connection);
    if (after && *after < 3)
      return std::unexpected(CoreError::schema(SCHEMA_VERSION, fmt::format("the migration from v2 left the file at v{}; it must move forward", *after)));
  }
}

}  // namespace

Result<void> ensure_sqlite_supports_schema(const std::filesystem::path& path) {
  // SQLite packs its version as major times 1000000 plus minor times 1000 plus patch, so 3.37.0 is
  // 3037000 and 3.36.1, at 3036001, is refused.
  if (sqlite::library_version_number() >= 3037000) return {};
  return std::unexpected(CoreError::store(path, fmt::format(
      "schema v{} needs SQLite 3.37 or newer for STRICT tables; this build links {}", SCHEMA_VERSION, sqlite::library_version())));
}

void configure_checking_connection(sqlite::Connection& connection) {
  if (sqlite::library_version_number() >= TRUSTED_SCHEMA_OFF_FLOOR) (void)connection.exec("PRAGMA trusted_schema = OFF");
}

// Stops at the first setting that fails and names it by its label. WAL mode is stored in the file,
// while the other four belong to this connection and must be set again on each one that writes.
// The cascading deletes of the schema depend on foreign_keys, which SQLite normally leaves off.
// The busy timeout is in milliseconds, so a statement waits up to five seconds for a lock.
Result<void> configure_connection(sqlite::Connection& connection, const std::filesystem::path& path) {
  struct Step {
    std::string_view sql;
    std::string_view label;
  };
  constexpr std::array<Step, 5> steps = {{
      {"PRAGMA journal_mode = WAL", "journal_mode=WAL"},
      {"PRAGMA synchronous = NORMAL", "synchronous=NORMAL"},
      {"PRAGMA foreign_keys = ON", "foreign_keys=ON"},
      {"PRAGMA busy_timeout = 5000", "busy_timeout"},
      {"PRAGMA trusted_schema = OFF", "trusted_schema=OFF"},
  }};
  for (const auto& step : steps) {
    // Library 3.40.1 is 3040001, below the floor of 3041000, so it skips this one step and still
    // gets the others.
    if (step.label == "trusted_schema=OFF" && sqlite::library_version_number() < TRUSTED_SCHEMA_OFF_FLOOR) continue;
    if (auto done = connection.exec(step.sql); !done)
      return std::unexpected(CoreError::store(path, fmt::format("failed to set {}: {}", step.label, done.error().text())));
  }
  return {};
}

Result<void> apply_schema(sqlite::Connection& connection, const std::filesystem::path& path) {
  auto version = user_version_or_store_error(connection, path);
  if (!version) return std::unexpected(version.error());
  auto application_id = read_application_id(connection);
  if (!application_id)
    return std::unexpected(CoreError::store(path, "could not read application_id: " + application_id.error().text()));

  // A file that already matches needs no write transaction, so an ordinary open goes straight to
  // the table check.
  if (!(*version == SCHEMA_VERSION && *application_id == APPLICATION_ID)) {
    if (auto done = create_and_migrate(connection, path, *version, *application_id); !done) return done;
    auto final_version = user_version_or_store_error(connection, path);
    if (!final_version) return std::unexpected(final_version.error());
    if (*final_version != SCHEMA_VERSION)
      return std::unexpected(CoreError::schema(SCHEMA_VERSION, fmt::format(
          "schema v{} did not take: the file reports v{}", SCHEMA_VERSION, *final_version)));
  }
  return verify_tables(connection, path);
}

// Looks up each expected name in SQLite's own catalogue and stops at the first one absent. Only
// the presence of a table is tested, not its columns or checks.
Result<void> verify_tables(sqlite::Connection& connection, const std::filesystem::path& path) {
  auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  const auto inspect_failed = [&](const sqlite::SqliteError& error) {
    return std::unexpected(CoreError::store(path, fmt::format("could not inspect schema v{}: {}", SCHEMA_VERSION, error.text())));
  };
  if (!statement) return inspect_failed(statement.error());
  for (const auto table : TABLES) {
    // The statement is reused for every name, and SQLite refuses a new binding on a statement that
    // has been stepped and not reset.
    statement->reset();
    statement->bind(1, table);
    auto row = statement->step();
    if (!row) return inspect_failed(row.error());
    if (!*row)
      return std::unexpected(CoreError::schema(SCHEMA_VERSION, fmt::format(
          "schema v{} is incomplete: table '{}' is missing", SCHEMA_VERSION, table)));
  }
  return {};
}

sqlite::SqlResult<std::uint32_t> read_user_version(sqlite::Connection& connection) {
  auto value = read_integer_pragma(connection, "PRAGMA user_version");
  if (!value) return std::unexpected(value.error());
  // SQLite stores this number as signed 32 bits. A stored -1 becomes 4294967295 here, which is
  // above SCHEMA_VERSION, so the file is refused as too new and not taken for an old one.
  return static_cast<std::uint32_t>(*value);
}

sqlite::SqlResult<std::int32_t> read_application_id(sqlite::Connection& connection) {
  auto value = read_integer_pragma(connection, "PRAGMA application_id");
  if (!value) return std::unexpected(value.error());
  return static_cast<std::int32_t>(*value);
}

}  // namespace core::store::schema
