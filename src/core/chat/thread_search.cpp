#include "core/chat/thread_search.h"

#include "core/chat/messages.h"
#include "core/chat/search.h"
#include "core/chat/threads.h"
#include "core/util/text.h"

namespace core::chat::search {

// One pass over the messages: the matching ones grouped per thread give the count and the
// lowest matching seq, whose content is then fetched through the (thread_id, seq) index. ?2 is
// NULL unless the query is longer than a LIKE pattern may be (search_terms).
const char* const SEARCH_SQL = R"sql(
WITH hits AS (
  SELECT thread_id, COUNT(*) AS match_count, MIN(seq) AS first_seq
  FROM chat_message WHERE content LIKE ?1 ESCAPE '\' AND (?2 IS NULL OR instr(lower(content), ?2) > 0)
  GROUP BY thread_id)
SELECT t.thread_id, t.title, t.style_id, t.system_prompt, t.provider_id, t.pinned, t.created_at, t.updated_at,
       COALESCE(h.match_count, 0),
       COALESCE((SELECT m.content FROM chat_message m WHERE m.thread_id = t.thread_id AND m.seq = h.first_seq), '')
FROM chat_thread t LEFT JOIN hits h ON h.thread_id = t.thread_id
WHERE h.thread_id IS NOT NULL OR (t.title LIKE ?1 ESCAPE '\' AND (?2 IS NULL OR instr(lower(t.title), ?2) > 0))
ORDER BY t.pinned DESC, t.updated_at DESC, t.thread_id)sql";

const char* const LIST_SQL =
    "SELECT thread_id, title, style_id, system_prompt, provider_id, pinned, created_at, updated_at, 0, ''"
    " FROM chat_thread ORDER BY pinned DESC, updated_at DESC, thread_id";

}  // namespace core::chat::search

namespace core::chat {

Result<std::vector<chat::ChatThreadSearchRow>> chat_threads_search(const store::Store& store, std::string_view query) {
  const auto trimmed = core::util::trim(query);
  auto connection = store.conn();
  const auto read = [&](const sqlite::Statement& statement) {
    const int after = chat::messages::THREAD_COLUMN_COUNT;
    return chat::ChatThreadSearchRow{
        .thread = chat::messages::thread_from_sql(statement),
        .snippet = chat::search::snippet_around(statement.column_text(after + 1), trimmed, chat::search::SNIPPET_WIDTH),
        .match_count = statement.column_int64(after),
    };
  };
  const auto terms = chat::search::search_terms(trimmed, connection->like_pattern_limit());
  auto hits = trimmed.empty() ? sqlite::query_all(*connection, chat::search::LIST_SQL, read)
                              : sqlite::query_all(*connection, chat::search::SEARCH_SQL, read, terms.pattern, terms.whole);
  if (!hits) return std::unexpected(chat::threads::chat_list_err(store, "chat search", hits.error()));
  return std::move(*hits);
}

}  // namespace core::chat
