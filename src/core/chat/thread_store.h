// The Store operations on chat threads (table chat_thread). Each trims the thread id, takes the
// connection lock once after its argument checks and holds it to the end; every failure is a
// CoreError::Store at the database path. A missing thread is a result here, never an error.
#pragma once

#include "core/chat/chat_rows.h"
#include "core/core_error.h"
#include "core/store/store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::chat {

// Every thread, most recently updated first, then by id.
[[nodiscard]] Result<std::vector<chat::ChatThreadRow>> chat_threads(const store::Store& store);
// The same rows in the same order, each handed to `visit` as it is read, so a listing of any
// length holds one row at a time; the connection stays locked until the last one.
[[nodiscard]] Result<void> each_chat_thread(const store::Store& store,
                                            const std::function<void(chat::ChatThreadRow&&)>& visit);

// "no chat thread '{id}' — {why}": the one wording for an id that names no thread, the id quoted
// as the caller received it and cut as every echoed value is.
[[nodiscard]] std::string no_chat_thread(std::string_view thread_id, std::string_view why);

// The thread, or none when no thread has that id.
[[nodiscard]] Result<std::optional<chat::ChatThreadRow>> chat_thread_get(const store::Store& store, std::string_view thread_id);

// A new thread (style "general", no prompt, no provider, not pinned); fails when the id is taken.
[[nodiscard]] Result<chat::ChatThreadRow> chat_thread_create(const store::Store& store, std::string_view thread_id, std::string_view title,
                                               std::int64_t now);

// The thread after setting its pinned flag, or none when it does not exist; updated_at stays.
[[nodiscard]] Result<std::optional<chat::ChatThreadRow>> chat_thread_pin(const store::Store& store, std::string_view thread_id, bool pinned);

// True when a thread was renamed (title trimmed); updated_at stays.
[[nodiscard]] Result<bool> chat_thread_rename(const store::Store& store, std::string_view thread_id, std::string_view title);

// Writes title (kept when none), style, prompt (as passed), provider (blank = none) and pinned in
// one transaction; none when the thread does not exist. Blank style or given-but-blank title fail.
[[nodiscard]] Result<std::optional<chat::ChatThreadRow>> chat_thread_settings_update(
    const store::Store& store, std::string_view thread_id, std::optional<std::string_view> title, std::string_view style_id,
    std::string_view system_prompt, std::optional<std::string_view> provider_id, bool pinned);

// True when the thread existed; its messages go with it in the same transaction.
[[nodiscard]] Result<bool> chat_thread_delete(const store::Store& store, std::string_view thread_id);

// Threads whose title or any message contains the query (LIKE: ASCII case folded), pinned first,
// then most recent; a blank query lists every thread with count 0 and no snippet.
[[nodiscard]] Result<std::vector<chat::ChatThreadSearchRow>> chat_threads_search(const store::Store& store, std::string_view query);

}  // namespace core::chat
