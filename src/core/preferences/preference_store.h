// Preference rows over the table `chat_preference`; every refusal and failed statement is a
// CoreError::Store at the store's path.
#pragma once

#include "core/core_error.h"
#include "core/sqlite/sqlite.h"
#include "core/store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::preferences {

struct PreferenceRow {
  std::string key = {};
  std::string value = {};
  std::string source = {};
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

namespace store {
// Maps a row of the columns pref_key, pref_value, source, created_at, updated_at.
PreferenceRow row_from_sql(const sqlite::Statement& statement);
}  // namespace store

}  // namespace core::preferences

// The preference operations, as free functions over the store handle.
namespace core::preferences {

// The row whose key equals `key` exactly (nothing is tested or trimmed), or none.
[[nodiscard]] Result<std::optional<preferences::PreferenceRow>> preference_get(const core::store::Store& store, std::string_view key);

// Tests key, value and source, then inserts or replaces value, source and updated_at (created_at
// stays). Gives the row read back; a refusal writes nothing.
[[nodiscard]] Result<preferences::PreferenceRow> preference_set(const core::store::Store& store, std::string_view key, std::string_view value,
                                                  std::string_view source, std::int64_t now);

// Every row, ordered by key.
[[nodiscard]] Result<std::vector<preferences::PreferenceRow>> preference_list(const core::store::Store& store);

// True when a row with exactly this key went; tests nothing.
[[nodiscard]] Result<bool> preference_delete(const core::store::Store& store, std::string_view key);

}  // namespace core::preferences
