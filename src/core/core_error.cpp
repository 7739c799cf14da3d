/*
 * Builds the four kinds of core error and renders them as text. Each factory fills only the fields
 * its kind uses and leaves the rest at their defaults; text() then chooses the format by kind, so
 * a kind and its fields must stay matched.
 */
#include "core/core_error.h"

#include "core/util/text.h"

#include <fmt/format.h>

namespace core {

CoreError CoreError::store(std::filesystem::path path, std::string message) {
  return {.kind = Kind::Store, .path = std::move(path), .message = std::move(message)};
}

CoreError CoreError::schema(std::uint32_t version, std::string message) {
  // No path is set, so the text of a schema error cannot say which file it concerns.
  return {.kind = Kind::Schema, .message = std::move(message), .version = version};
}

CoreError CoreError::surface(std::filesystem::path path, std::string message) {
  return {.kind = Kind::Surface, .path = std::move(path), .message = std::move(message)};
}

CoreError CoreError::too_new(std::filesystem::path path, std::uint32_t found, std::uint32_t supported) {
  // The message stays empty because text() composes the whole sentence from the path and the two
  // versions.
  return {.kind = Kind::TooNew, .path = std::move(path), .found = found, .supported = supported};
}

std::string CoreError::text() const {
  switch (kind) {
    case Kind::Store:
      return fmt::format("core store error at {}: {}", path.string(), message);
    case Kind::Schema:
      return fmt::format("core schema v{}: {}", version, message);
    case Kind::Surface:
      // The path is often outside input (a folder typed, a tree's depth): whole when it can be real.
      return fmt::format("surface error at {}: {}", util::quoted_path(path.native()), message);
    case Kind::TooNew:
      // Numbered arguments let the path appear twice, first to name the store and last as the file
      // to delete.
      return fmt::format(
          "core store at {0} has schema_version {1}, which is newer than this binary supports ({2}); "
          "delete this file (and any -wal/-shm siblings) to start fresh: {0}",
          path.string(), found, supported);
  }
  // Reached only if kind holds a value outside the enumerators, as each of the four cases returns.
  return message;
}

}  // namespace core
