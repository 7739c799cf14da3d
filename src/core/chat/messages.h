// Reading chat rows out of result rows. Every chat query selects the columns in the order
// written here, so the readers and the statements cannot drift apart.
#pragma once

#include "core/chat/chat_rows.h"
#include "core/sqlite/sqlite.h"

namespace core::chat::messages {

inline constexpr const char* THREAD_COLUMNS =
    "thread_id, title, style_id, system_prompt, provider_id, pinned, created_at, updated_at";
inline constexpr const char* MESSAGE_COLUMNS = "message_id, thread_id, seq, role, content, meta_json, created_at";
inline constexpr int THREAD_COLUMN_COUNT = 8;

// Columns first..first+7 in THREAD_COLUMNS order.
ChatThreadRow thread_from_sql(const sqlite::Statement& row, int first = 0);
// Columns 0..6 in MESSAGE_COLUMNS order.
ChatMessageRow message_from_sql(const sqlite::Statement& row);

}  // namespace core::chat::messages
