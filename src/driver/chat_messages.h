// Chat message operations: listing, appending every turn (the one way a turn is recorded),
// cutting back, deleting a thread, and its Markdown transcript and export.
#pragma once

#include "core/chat/chat_rows.h"
#include "core/clock.h"
#include "core/store/store.h"
#include "driver/chat.h"
#include "driver/chat_views.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace driver::chat_messages {

using driver::chat::ChatMessageView;

// The thread's messages in seq order; empty for a thread that does not exist.
std::expected<std::vector<ChatMessageView>, std::string> chat_thread_messages(const core::store::Store& store,
                                                                              std::string_view thread_id);

// The new message, content stored untrimmed; blank content is refused with "a chat turn must have
// text" before the store is asked. meta_json is "" or a JSON object as text.
std::expected<ChatMessageView, std::string> chat_message_append_with_meta(
    const core::store::Store& store, std::string_view thread_id, std::string_view role, std::string_view content,
    std::string_view meta_json, const core::clock::Clock& clock = driver::chat::system_clock());

// How many messages were removed (those after keep_seq); a missing thread is refused.
std::expected<std::uint64_t, std::string> chat_messages_truncate(const core::store::Store& store,
                                                                 std::string_view thread_id, std::uint32_t keep_seq);

// True when the thread existed and is gone with its messages.
std::expected<bool, std::string> chat_thread_delete(const core::store::Store& store, std::string_view thread_id);

// The thread as Markdown: a title heading, then user and assistant turns and tool results in
// order; system messages and blank turns are left out. Never fails.
std::string chat_transcript_markdown(std::string_view title, const std::vector<core::chat::ChatMessageRow>& messages);

// Writes the transcript to the trimmed path (replacing a file there) and gives that path.
std::expected<std::string, std::string> chat_thread_export(const core::store::Store& store,
                                                           std::string_view thread_id, std::string_view path);

}  // namespace driver::chat_messages
