// The rules every chat store operation shares: thread ids, the role vocabulary and the
// error form (a Store error at the database path).
#pragma once

#include "core/core_error.h"
#include "core/sqlite/query.h"
#include "core/store/store.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace core::chat::threads {

inline constexpr std::array<std::string_view, 4> ROLES = {"system", "user", "assistant", "tool"};

// The id without surrounding white space; fails with "chat thread id must not be empty".
[[nodiscard]] Result<std::string> non_empty_id(const store::Store& store, std::string_view id);

// The canonical role word for a role trimmed and ASCII-lowered, or none outside the vocabulary.
std::optional<std::string_view> valid_role(std::string_view role);

// The vocabulary joined by " | ", as refusals quote it.
std::string roles_text();

CoreError chat_err(const store::Store& store, std::string message);

// "{what}: {error}" at the store's path, the form of every failed statement.
CoreError chat_sql_err(const store::Store& store, std::string_view what, const sqlite::SqliteError& error);
// A failed list: "{noun} failed: …" when the query could not be prepared, else "{noun} row failed: …".
CoreError chat_list_err(const store::Store& store, std::string_view noun, const sqlite::QueryFailure& failure);

// Whether a thread has the id ("SELECT 1 ..."), on a connection whose lock the caller holds;
// a failure reads "chat thread lookup failed: {error}".
[[nodiscard]] Result<bool> thread_exists(const store::Store& store, sqlite::Connection& connection, const std::string& thread_id);

}  // namespace core::chat::threads
