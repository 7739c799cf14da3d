// Opening a database file: inspect what is at the path, move a damaged or outdated file aside
// ("quarantine", never delete), then open, configure and migrate.
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"

#include <filesystem>

namespace core::store::recover {

// A configured connection at schema version 3.
Result<sqlite::Connection> prepare(const std::filesystem::path& path);

// Whether the existing file at the path is to be moved aside and rebuilt; refuses a file that is
// not a file, is newer than this build, or belongs to another application.
Result<bool> must_rebuild(const std::filesystem::path& path);

// Moves the file and its "-wal"/"-shm" companions to "{path}.quarantine-{pid}-{nanos}".
Result<std::filesystem::path> quarantine(const std::filesystem::path& path);

}  // namespace core::store::recover
