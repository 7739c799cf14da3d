/*
 * Each of the three path functions tries its environment variables in order and takes the first
 * that applies. VELLUMO_HOME comes first for the credentials folder, while a non-empty VELLUMO_DB
 * comes first for the database file, so with both set the two can lie in different directories.
 * With neither set, both sit under default_data_dir(), which itself ends in a relative folder when
 * HOME names no directory.
 */
#include "driver/paths.h"

#include "core/util/utf8.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace driver::paths {
namespace {

// A variable counts only when it is set and valid Unicode.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !core::util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_directory(const std::filesystem::path& path) {
  // The overload with an error code returns false instead of throwing when the path cannot be
  // examined.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The per-user data folder of the platform: ~/Library/Application Support on macOS,
// ${XDG_DATA_HOME:-$HOME/.local/share} elsewhere.
std::optional<std::filesystem::path> user_data_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !is_directory(home)) return std::nullopt;
#if defined(__APPLE__)
  return std::filesystem::path(home) / "Library" / "Application Support";
#else
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, so the folder does not depend on the working directory.
  if (xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
  return std::filesystem::path(home) / ".local" / "share";
#endif
}

// An empty VELLUMO_DB would make SQLite open a private temporary database that keeps nothing.
std::optional<std::string> database_override() {
  auto value = unicode_env("VELLUMO_DB");
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path default_data_dir() {
  if (auto home = unicode_env("VELLUMO_HOME")) return std::filesystem::path(*home);
  if (auto folder = user_data_folder()) return *folder / "app.vellumo";
  return ".vellumo-data";
}

std::filesystem::path default_credentials_dir() {
  if (auto home = unicode_env("VELLUMO_HOME")) return std::filesystem::path(*home) / "llm-credentials";
  if (auto database = database_override()) {
    const auto parent = std::filesystem::path(*database).parent_path();
    // "my.db" has an empty parent and "/" is its own parent; both give the relative
    // "llm-credentials", while "/data/my.db" gives "/data/llm-credentials".
    if (parent.empty() || std::filesystem::path(*database) == parent) return "llm-credentials";
    return parent / "llm-credentials";
  }
  return default_data_dir() / "llm-credentials";
}

std::filesystem::path default_database_path() {
  if (auto database = database_override()) return std::filesystem::path(*database);
  return default_data_dir() / "vellumo.db";
}

}  // namespace driver::paths
