// Opening a database file: inspect what is at the path, move a damaged or outdated file aside
// ("quarantine", never delete), then open, configure and migrate.
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"

#include <filesystem>
#include <optional>
#include <string>

namespace core::store::recover {

struct Prepared {
  sqlite::Connection connection;
  std::optional<std::filesystem::path> quarantined = {};  // where a file moved aside now is
};

// A configured connection at schema version 3, and where the old file went if it was moved aside.
[[nodiscard]] Result<Prepared> prepare(const std::filesystem::path& path);

// "quarantined database at {path} (moved aside to {target})": the log line, and the notice a
// program shows the person whose chats were moved.
std::string quarantine_notice(const std::filesystem::path& path, const std::filesystem::path& target);

// Whether the existing file at the path is to be moved aside and rebuilt; refuses a file that is
// not a file, is newer than this build, or belongs to another application.
[[nodiscard]] Result<bool> must_rebuild(const std::filesystem::path& path);

// Moves the file and its "-wal"/"-shm" companions to "{path}.quarantine-{pid}-{nanos}".
[[nodiscard]] Result<std::filesystem::path> quarantine(const std::filesystem::path& path);

}  // namespace core::store::recover
