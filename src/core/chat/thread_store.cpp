/*
 * Runs the SQL that lists, reads, creates, changes and deletes chat_thread rows. An operation on a
 * single thread first has its id checked, then takes the connection, and passes it to the
 * file-local helpers, which run one statement each on the connection they are given and never lock
 * it themselves. Create, settings update and delete need several statements to stand or fall
 * together, so they open a transaction after taking the connection and commit as their last
 * database step; pin and rename change the row with one UPDATE and open none. A failed step
 * returns at once with a message naming it.
 */
#include "core/chat/thread_store.h"

#include "core/chat/messages.h"
#include "core/chat/threads.h"
#include "core/sqlite/query.h"
#include "core/util/expected.h"
#include "core/util/text.h"

#include <fmt/format.h>

namespace core::chat {
namespace {

using chat::ChatThreadRow;
using chat::messages::THREAD_COLUMNS;
using chat::messages::thread_from_sql;
using chat::threads::chat_err;
using chat::threads::chat_sql_err;
using chat::threads::non_empty_id;
using chat::threads::thread_exists;

// A function passed as a callable loses its default arguments, so this wrapper supplies `first` =
// 0 and gives the query helpers a reader that takes only the statement.
ChatThreadRow read_thread_row(const sqlite::Statement& statement) { return thread_from_sql(statement); }

// Built once during static initialization, so initializers in other source files must not depend
// on it. The reader goes by position, hence the column list comes from THREAD_COLUMNS and is not
// spelled out here.
const std::string SELECT_BY_ID = fmt::format("SELECT {} FROM chat_thread WHERE thread_id = ?1", THREAD_COLUMNS);

// The thread by id under a lock the caller holds; `what` names the read in a failure.
Result<std::optional<ChatThreadRow>> read_thread(const store::Store& store, sqlite::Connection& connection,
                                                 const std::string& thread_id, std::string_view what) {
  // Two layers come back: the outer one fails when the SQL fails, the inner one is empty when no
  // row has the id. Only the first becomes an error.
  auto row = sqlite::query_one(connection, SELECT_BY_ID, read_thread_row, thread_id);
  if (!row) return std::unexpected(chat_sql_err(store, what, row.error().error));
  return std::move(*row);
}

Result<std::optional<std::string>> stored_title(const store::Store& store, sqlite::Connection& connection,
                                                const std::string& thread_id) {
  auto row = sqlite::query_one(connection, "SELECT title FROM chat_thread WHERE thread_id = ?1",
                               [](const sqlite::Statement& statement) { return statement.column_text(0); }, thread_id);
  if (!row) return std::unexpected(chat_sql_err(store, "chat thread lookup failed", row.error().error));
  return std::move(*row);
}

// Runs one change statement and gives how many rows it changed.
Result<int> run_change(const store::Store& store, sqlite::Connection& connection, std::string_view sql, std::string_view what,
                       auto&& bind) {
  // `bind` runs only once the statement has been prepared. The change count belongs to the
  // connection's latest change, so it is read right after the run, while the caller still holds
  // the connection.
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(chat_sql_err(store, what, statement.error()));
  bind(*statement);
  auto ran = statement->run();
  if (!ran) return std::unexpected(chat_sql_err(store, what, ran.error()));
  return connection.changes();
}

}  // namespace

std::string no_chat_thread(std::string_view thread_id, std::string_view why) {
  return fmt::format("no chat thread '{}' — {}", core::util::excerpt(thread_id), why);
}

Result<std::vector<ChatThreadRow>> chat_threads(const store::Store& store) {
  std::vector<ChatThreadRow> rows;
  // Goes through each_chat_thread so both listings share one query and one order. If reading fails
  // midway, the rows gathered so far are dropped and only the error is returned.
  auto listed = each_chat_thread(store, [&rows](ChatThreadRow&& row) { rows.push_back(std::move(row)); });
  if (!listed) return core::util::propagate(listed);
  return rows;
}

Result<void> each_chat_thread(const store::Store& store, const std::function<void(ChatThreadRow&&)>& visit) {
  auto connection = store.conn();
  // The id as second sort key gives threads with equal updated_at a fixed order. `visit` runs
  // while the connection is held, so a slow visitor keeps other users of it waiting.
  auto listed = sqlite::query_each(
      *connection, fmt::format("SELECT {} FROM chat_thread ORDER BY updated_at DESC, thread_id", THREAD_COLUMNS),
      read_thread_row, visit);
  if (!listed) return std::unexpected(chat::threads::chat_list_err(store, "chat thread list", listed.error()));
  return {};
}

Result<std::optional<ChatThreadRow>> chat_thread_get(const store::Store& store, std::string_view thread_id) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  auto connection = store.conn();
  return read_thread(store, *connection, *id, "chat thread read failed");
}

Result<ChatThreadRow> chat_thread_create(const store::Store& store, std::string_view thread_id, std::string_view title,
                                         std::int64_t now) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  auto connection = store.conn();
  // The check and the insert share one write transaction, so a thread made by another process
  // in between is reported as taken rather than as a failed insert.
  auto tx = sqlite::Transaction::begin(*connection);
  if (!tx) return std::unexpected(chat_sql_err(store, "chat thread create failed", tx.error()));
  auto exists = thread_exists(store, *connection, *id);
  if (!exists) return core::util::propagate(exists);
  if (*exists) return std::unexpected(chat_err(store, fmt::format("chat thread '{}' already exists", core::util::excerpt(*id))));

  // The row is built before the insert, then both bound and returned, so the caller gets the
  // written values without a second read. A title of "  Plan " is stored and returned as "Plan".
  ChatThreadRow row{.thread_id = *id, .title = std::string(core::util::trim(title)), .style_id = "general",
                    .system_prompt = "", .provider_id = std::nullopt, .pinned = false,
                    .created_at = now, .updated_at = now};
  auto inserted = run_change(
      store, *connection,
      "INSERT INTO chat_thread (thread_id, title, style_id, system_prompt, provider_id, pinned, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      "chat thread create failed", [&](sqlite::Statement& s) {
        s.bind(1, row.thread_id).bind(2, row.title).bind(3, row.style_id).bind(4, row.system_prompt);
        s.bind(5, row.provider_id).bind(6, row.pinned).bind(7, row.created_at).bind(8, row.updated_at);
      });
  if (!inserted) return core::util::propagate(inserted);
  auto committed = tx->commit();
  if (!committed) return std::unexpected(chat_sql_err(store, "chat thread create failed", committed.error()));
  return row;
}

Result<std::optional<ChatThreadRow>> chat_thread_pin(const store::Store& store, std::string_view thread_id, bool pinned) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  auto connection = store.conn();
  auto changed = run_change(store, *connection, "UPDATE chat_thread SET pinned = ?1 WHERE thread_id = ?2",
                            "chat thread pin failed", [&](sqlite::Statement& s) { s.bind(1, pinned).bind(2, *id); });
  if (!changed) return core::util::propagate(changed);
  // SQLite counts the rows an UPDATE matched, not those whose value differs: pinning an already
  // pinned thread still counts 1 and returns the row, so 0 means that no thread has the id.
  if (*changed == 0) return std::nullopt;
  return read_thread(store, *connection, *id, "chat thread pin read failed");
}

Result<bool> chat_thread_rename(const store::Store& store, std::string_view thread_id, std::string_view title) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  const auto trimmed = core::util::trim(title);
  auto connection = store.conn();
  auto changed = run_change(store, *connection, "UPDATE chat_thread SET title = ?1 WHERE thread_id = ?2",
                            "chat thread rename failed", [&](sqlite::Statement& s) { s.bind(1, trimmed).bind(2, *id); });
  if (!changed) return core::util::propagate(changed);
  return *changed > 0;
}

Result<std::optional<ChatThreadRow>> chat_thread_settings_update(
    const store::Store& store, std::string_view thread_id, std::optional<std::string_view> title, std::string_view style_id,
    std::string_view system_prompt, std::optional<std::string_view> provider_id, bool pinned) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  const auto style = core::util::trim(style_id);
  if (style.empty())
    return std::unexpected(chat_err(store, "a thread style must not be empty — the UI would show a blank choice"));
  // None means different things for the two optional arguments: a missing title keeps the stored
  // one, while a missing or blank provider clears the stored provider.
  const auto provider = core::util::trimmed_or_none(provider_id);

  auto connection = store.conn();
  auto tx = sqlite::Transaction::begin(*connection);
  if (!tx) return std::unexpected(chat_sql_err(store, "chat thread settings tx failed", tx.error()));
  // Read inside the transaction, so a title that is kept is still the current one when the UPDATE
  // writes it back.
  auto stored = stored_title(store, *connection, *id);
  if (!stored) return core::util::propagate(stored);
  if (!*stored) return std::nullopt;
  const std::string new_title = title ? std::string(core::util::trim(*title)) : **stored;
  // Only a title the caller gave is checked: "  " fails, while none keeps the stored title even if
  // that is empty. As the lookup comes first, a blank title for a missing thread yields none, not
  // this error.
  if (title && new_title.empty())
    return std::unexpected(chat_err(store, "a thread title must not be empty — the sidebar would show a blank row"));

  auto updated = run_change(
      store, *connection,
      "UPDATE chat_thread SET title = ?1, style_id = ?2, system_prompt = ?3, provider_id = ?4, pinned = ?5"
      " WHERE thread_id = ?6",
      "chat thread settings update failed", [&](sqlite::Statement& s) {
        s.bind(1, new_title).bind(2, style).bind(3, system_prompt).bind(4, provider).bind(5, pinned).bind(6, *id);
      });
  if (!updated) return core::util::propagate(updated);
  // Read before the commit: the same connection already sees its own update, and a failed read
  // returns with the change uncommitted.
  auto row = read_thread(store, *connection, *id, "chat thread settings read failed");
  if (!row) return core::util::propagate(row);
  auto committed = tx->commit();
  if (!committed) return std::unexpected(chat_sql_err(store, "chat thread settings commit failed", committed.error()));
  return row;
}

Result<bool> chat_thread_delete(const store::Store& store, std::string_view thread_id) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  auto connection = store.conn();
  auto tx = sqlite::Transaction::begin(*connection);
  if (!tx) return std::unexpected(chat_sql_err(store, "chat thread delete tx failed", tx.error()));
  const auto bind_id = [&](sqlite::Statement& s) { s.bind(1, *id); };
  // This count serves only to detect failure; the thread's own count decides the result. Message
  // rows under an id without a thread are still removed and committed, and the answer is false.
  auto messages = run_change(store, *connection, "DELETE FROM chat_message WHERE thread_id = ?1",
                             "chat message delete failed", bind_id);
  if (!messages) return core::util::propagate(messages);
  auto threads = run_change(store, *connection, "DELETE FROM chat_thread WHERE thread_id = ?1",
                            "chat thread delete failed", bind_id);
  if (!threads) return core::util::propagate(threads);
  auto committed = tx->commit();
  if (!committed) return std::unexpected(chat_sql_err(store, "chat thread delete commit failed", committed.error()));
  return *threads > 0;
}

}  // namespace core::chat
