/*
 * Lists, appends and cuts back the messages of chat threads in SQLite. Each operation first passes
 * the thread id through non_empty_id and returns its refusal. Listing uses a reader connection and
 * does not check that the thread exists; appending and truncating use the store's own connection,
 * check the thread and change it inside one transaction. An append takes the next seq, inserts the
 * row and updates the thread's time before its commit, so no other connection sees one without the
 * others.
 */
#include "core/chat/message_store.h"

#include "core/chat/messages.h"
#include "core/chat/thread_store.h"
#include "core/chat/threads.h"
#include "core/json/parse.h"
#include "core/sqlite/query.h"
#include "core/util/expected.h"
#include "core/util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace core::chat {
namespace {

using chat::ChatMessageRow;
using chat::threads::chat_err;
using chat::threads::chat_sql_err;
using chat::threads::non_empty_id;
using chat::threads::thread_exists;

// Empty text means no metadata; JSON that is valid but not an object, such as "[]" or "null", is
// refused.
bool is_blank_or_object(std::string_view meta) {
  if (meta.empty()) return true;
  const auto parsed = core::json::parse(meta);
  return parsed && parsed->is_object();
}

// Must run inside the transaction that inserts the row, or two appends could read the same
// maximum. A thread without messages gives 1, and one whose highest seq is 7 gives 8. After a
// truncation the removed numbers are handed out again.
Result<std::uint32_t> next_seq(const store::Store& store, sqlite::Connection& connection, const std::string& thread_id) {
  auto row = sqlite::query_one(connection, "SELECT COALESCE(MAX(seq), 0) + 1 FROM chat_message WHERE thread_id = ?1",
                               [](const sqlite::Statement& statement) { return statement.column_int64(0); }, thread_id);
  if (!row) return std::unexpected(chat_sql_err(store, "chat seq read failed", row.error().error));
  const auto seq = row->value_or(1);
  // Wrapping to 0 would break the gapless numbering; refuse instead of storing a repeat.
  if (seq < 1 || seq > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(chat_err(store, fmt::format("chat seq read failed: seq {} is out of range", seq)));
  return static_cast<std::uint32_t>(seq);
}

// Writes the message and its effect on the thread; the caller owns the transaction and commits.
// The row is changed in place to carry its new id.
Result<void> insert_and_touch(const store::Store& store, sqlite::Connection& connection, ChatMessageRow& row) {
  auto inserted = sqlite::execute(
      connection,
      "INSERT INTO chat_message (thread_id, seq, role, content, meta_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      row.thread_id, static_cast<std::int64_t>(row.seq), row.role, row.content, row.meta_json, row.created_at);
  if (!inserted) return std::unexpected(chat_sql_err(store, "chat message insert failed", inserted.error()));
  // Read straight after the insert, since a later insert on this connection would replace the
  // value.
  row.message_id = connection.last_insert_rowid();

  // The time only moves forward: with updated_at at 200, a message created at 150 leaves 200 in
  // place.
  auto touched = sqlite::execute(connection, "UPDATE chat_thread SET updated_at = MAX(updated_at, ?1) WHERE thread_id = ?2",
                                 row.created_at, row.thread_id);
  if (!touched) return std::unexpected(chat_sql_err(store, "chat thread touch failed", touched.error()));
  return {};
}

}  // namespace

// Holds the whole thread in memory; each_chat_message hands over one row at a time instead. Rows
// gathered before a failure are dropped with it.
Result<std::vector<ChatMessageRow>> chat_messages(const store::Store& store, std::string_view thread_id) {
  std::vector<ChatMessageRow> rows;
  auto listed = each_chat_message(store, thread_id, [&rows](ChatMessageRow&& row) { rows.push_back(std::move(row)); });
  if (!listed) return core::util::propagate(listed);
  return rows;
}

Result<void> each_chat_message(const store::Store& store, std::string_view thread_id,
                               const std::function<void(ChatMessageRow&&)>& visit) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  // A reader of its own: a thread of 100,000 messages takes a tenth of a second to read, and the
  // writes of every window would wait that long behind it on the store's one writer.
  auto connection = store.reader();
  if (!connection) return std::unexpected(chat_sql_err(store, "chat message list failed", connection.error()));
  auto listed = sqlite::query_each(
      **connection, fmt::format("SELECT {} FROM chat_message WHERE thread_id = ?1 ORDER BY seq", chat::messages::MESSAGE_COLUMNS),
      chat::messages::message_from_sql, visit, *id);
  if (!listed) return std::unexpected(chat::threads::chat_list_err(store, "chat message list", listed.error()));
  return {};
}

// The inner query takes the highest seqs and the outer one puts them back in reading order: for
// seqs 1 to 10 and a count of 3 it picks 10, 9, 8 and returns 8, 9, 10. A count above the thread's
// length returns all of it, and 0 returns nothing.
Result<std::vector<ChatMessageRow>> chat_messages_newest(const store::Store& store, std::string_view thread_id,
                                                         std::uint32_t count) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  std::vector<ChatMessageRow> rows;
  auto connection = store.reader();
  if (!connection) return std::unexpected(chat_sql_err(store, "chat message list failed", connection.error()));
  // The count is widened, never made negative, which matters because SQLite takes a negative LIMIT
  // as no limit.
  auto listed = sqlite::query_each(
      **connection,
      fmt::format("SELECT {0} FROM (SELECT {0} FROM chat_message WHERE thread_id = ?1 ORDER BY seq DESC LIMIT ?2) ORDER BY seq",
                  chat::messages::MESSAGE_COLUMNS),
      chat::messages::message_from_sql, [&rows](ChatMessageRow&& row) { rows.push_back(std::move(row)); }, *id,
      static_cast<std::int64_t>(count));
  if (!listed) return std::unexpected(chat::threads::chat_list_err(store, "chat message list", listed.error()));
  return rows;
}

// Keeps the messages up to and including keep_seq: with seqs 1 to 5 and keep_seq 3, it deletes 4
// and 5 and returns 2. Since numbering starts at 1, a keep_seq of 0 empties the thread, and one at
// or past the end removes nothing and returns 0. The thread row stays and its updated_at is not
// written here.
Result<std::uint64_t> chat_messages_truncate(const store::Store& store, std::string_view thread_id, std::uint32_t keep_seq) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  auto connection = store.conn();
  // The check and the delete share one write transaction, so the count is of this thread as seen.
  auto tx = sqlite::Transaction::begin(*connection);
  if (!tx) return std::unexpected(chat_sql_err(store, "chat message truncate failed", tx.error()));
  auto exists = thread_exists(store, *connection, *id);
  if (!exists) return core::util::propagate(exists);
  // Without this check a mistyped id would look like a successful cut of 0 messages.
  if (!*exists)
    return std::unexpected(
        chat_err(store, no_chat_thread(*id, "there is no history to cut back")));
  auto ran = sqlite::execute(*connection, "DELETE FROM chat_message WHERE thread_id = ?1 AND seq > ?2", *id,
                             static_cast<std::int64_t>(keep_seq));
  if (!ran) return std::unexpected(chat_sql_err(store, "chat message truncate failed", ran.error()));
  // Taken before anything else runs on the connection, as the count belongs to the latest change.
  const auto removed = static_cast<std::uint64_t>(connection->changes());
  auto committed = tx->commit();
  if (!committed) return std::unexpected(chat_sql_err(store, "chat message truncate failed", committed.error()));
  return removed;
}

Result<ChatMessageRow> chat_message_append_with_meta(const store::Store& store, std::string_view thread_id,
                                                     std::string_view role, std::string_view content,
                                                     std::int64_t now, std::string_view meta_json) {
  auto id = non_empty_id(store, thread_id);
  if (!id) return core::util::propagate(id);
  // Role and metadata are checked before the connection is taken, so refused input starts no
  // transaction. The row stores the role as valid_role returns it, not the caller's text.
  const auto canonical = chat::threads::valid_role(role);
  if (!canonical)
    return std::unexpected(chat_err(store, fmt::format("unknown chat role '{}' — this transcript stores {}", core::util::excerpt(role),
                                                       chat::threads::roles_text())));
  // White space alone counts as empty, and the trimmed text is what gets stored.
  const auto meta = core::util::trim(meta_json);
  if (!is_blank_or_object(meta)) return std::unexpected(chat_err(store, "chat message metadata must be empty or a JSON object"));

  auto connection = store.conn();
  // BEGIN IMMEDIATE: the seq is read and then written, so the write lock is taken first; another
  // process appending to the same thread waits (busy timeout) instead of repeating the seq.
  auto tx = sqlite::Transaction::begin(*connection);
  if (!tx) return std::unexpected(chat_sql_err(store, "chat message append tx failed", tx.error()));
  auto exists = thread_exists(store, *connection, *id);
  if (!exists) return core::util::propagate(exists);
  if (!*exists)
    return std::unexpected(
        chat_err(store, no_chat_thread(*id, "a turn must belong to a conversation")));
  auto seq = next_seq(store, *connection, *id);
  if (!seq) return core::util::propagate(seq);

  // The id 0 is a placeholder until insert_and_touch sets the one SQLite assigned, so the returned
  // row matches the stored one.
  ChatMessageRow row{.message_id = 0, .thread_id = *id, .seq = *seq, .role = std::string(*canonical),
                     .content = std::string(content), .meta_json = std::string(meta), .created_at = now};
  auto written = insert_and_touch(store, *connection, row);
  if (!written) return core::util::propagate(written);
  // The row is returned only after the commit succeeds, so a caller never gets a message that was
  // not stored.
  auto committed = tx->commit();
  if (!committed) return std::unexpected(chat_sql_err(store, "chat message append commit failed", committed.error()));
  return row;
}

}  // namespace core::chat
