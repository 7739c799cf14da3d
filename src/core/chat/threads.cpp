/*
 * Holds what chat store operations share: cleaning a thread id, matching a role against ROLES, and
 * wording errors. The error helpers build on one another: chat_list_err picks the wording for the
 * stage that failed, chat_sql_err appends the SQLite text, and chat_err turns the result into the
 * store's error. thread_exists takes the connection from its caller and takes no lock itself.
 */
#include "core/chat/threads.h"

#include "core/util/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace core::chat::threads {

Result<std::string> non_empty_id(const store::Store& store, std::string_view id) {
  const auto trimmed = core::util::trim(id);
  if (trimmed.empty()) return std::unexpected(chat_err(store, "chat thread id must not be empty"));
  // Copied out because trimmed is only a view into the caller's text.
  return std::string(trimmed);
}

std::optional<std::string_view> valid_role(std::string_view role) {
  std::string lowered(core::util::trim(role));
  std::ranges::transform(lowered, lowered.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  for (const auto known : ROLES) {
    // Returns the entry of ROLES, not lowered, which dies with this call; " User " thus gives a
    // view of the constant "user".
    if (lowered == known) return known;
  }
  return std::nullopt;
}

std::string roles_text() {
  std::string text;
  for (const auto role : ROLES) {
    if (!text.empty()) text += " | ";
    text += role;
  }
  return text;
}

CoreError chat_err(const store::Store& store, std::string message) { return store.error(std::move(message)); }

CoreError chat_sql_err(const store::Store& store, std::string_view what, const sqlite::SqliteError& error) {
  return chat_err(store, fmt::format("{}: {}", what, error.text()));
}

CoreError chat_list_err(const store::Store& store, std::string_view noun, const sqlite::QueryFailure& failure) {
  const auto what = fmt::format("{} {}", noun, failure.stage == sqlite::QueryStage::Prepare ? "failed" : "row failed");
  return chat_sql_err(store, what, failure.error);
}

Result<bool> thread_exists(const store::Store& store, sqlite::Connection& connection, const std::string& thread_id) {
  auto row = sqlite::query_one(connection, "SELECT 1 FROM chat_thread WHERE thread_id = ?1",
                               [](const sqlite::Statement&) { return true; }, thread_id);
  if (!row) return std::unexpected(chat_sql_err(store, "chat thread lookup failed", row.error().error));
  // A missing thread is a successful query with an empty optional, so it gives false and not an
  // error.
  return row->has_value();
}

}  // namespace core::chat::threads
