// The database layout at version 3: per-connection settings, creation and migration batches
// and the table check. What modules above the store put in a file is theirs (Store::open steps).
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"

#include <cstdint>
#include <filesystem>

namespace core::store::schema {

inline constexpr std::int32_t APPLICATION_ID = 1515082565;  // 0x5A4E5345
inline constexpr std::uint32_t SCHEMA_VERSION = 3;
inline constexpr std::uint32_t OLDEST_UPGRADED_VERSION = 2;

// Refuses a linked SQLite older than 3.37 (STRICT tables).
[[nodiscard]] Result<void> ensure_sqlite_supports_schema(const std::filesystem::path& path);
// Settings of the connection that inspects a file before it is trusted, and of the store's
// readers: the file's schema runs no SQL functions, where the library allows that with this
// schema's CHECK constraints (3.41 and later). Nothing is written.
void configure_checking_connection(sqlite::Connection& connection);
[[nodiscard]] Result<void> configure_connection(sqlite::Connection& connection, const std::filesystem::path& path);
// Creation, migration and table check; the connection ends at version 3.
[[nodiscard]] Result<void> apply_schema(sqlite::Connection& connection, const std::filesystem::path& path);
[[nodiscard]] Result<void> verify_tables(sqlite::Connection& connection, const std::filesystem::path& path);

[[nodiscard]] sqlite::SqlResult<std::uint32_t> read_user_version(sqlite::Connection& connection);
[[nodiscard]] sqlite::SqlResult<std::int32_t> read_application_id(sqlite::Connection& connection);

}  // namespace core::store::schema
