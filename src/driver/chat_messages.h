// Chat message operations: listing, appending every turn (the one way a turn is recorded),
// cutting back, deleting a thread, and its Markdown transcript and export.
#pragma once

#include "core/chat/chat_rows.h"
#include "driver/chat.h"
#include "driver/chat_views.h"
#include "driver/services.h"
#include "llm/chat.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::chat_messages {

using driver::chat::ChatMessageView;
using driver::chat::ThreadRequest;

struct MessageAppendRequest {
  std::string thread_id = {};
  std::string role = {};
  std::string content = {};    // stored untrimmed
  std::string meta_json = {};  // "" or a JSON object as text
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(MessageAppendRequest& r, F&& field) {
  field("thread_id", r.thread_id);
  field("role", r.role);
  field("content", r.content);
}

struct MessagesTruncateRequest {
  std::string thread_id = {};
  std::uint32_t keep_seq = 0;
};

template <class F>
void visit_fields(MessagesTruncateRequest& r, F&& field) {
  field("thread_id", r.thread_id);
  field("keep_seq", r.keep_seq);
}

struct ThreadExportRequest {
  std::string thread_id = {};
  std::string path = {};
};

template <class F>
void visit_fields(ThreadExportRequest& r, F&& field) {
  field("thread_id", r.thread_id);
  field("path", r.path);
}

// The thread's messages in seq order; empty for a thread that does not exist.
[[nodiscard]] std::expected<std::vector<ChatMessageView>, std::string> chat_thread_messages(
    Services& services, const ThreadRequest& request);
// The same views in the same order, each handed to `visit` as it is read: a thread made into text
// as it goes holds one message at a time as a view.
[[nodiscard]] std::expected<void, std::string> each_chat_thread_message(
    Services& services, const ThreadRequest& request, const std::function<void(ChatMessageView&&)>& visit);

// The thread's last `count` messages as views, in seq order; empty for a thread that does not exist.
[[nodiscard]] std::expected<std::vector<ChatMessageView>, std::string> chat_thread_newest_messages(
    Services& services, const ThreadRequest& request, std::uint32_t count);

// The new message; blank content is refused with "a chat turn must have text" before the store
// is asked.
[[nodiscard]] std::expected<ChatMessageView, std::string> chat_message_append_with_meta(
    Services& services, const MessageAppendRequest& request);

// chat_message_append_with_meta with empty metadata.
[[nodiscard]] std::expected<ChatMessageView, std::string> chat_message_append(Services& services,
                                                                              const MessageAppendRequest& request);

// The thread's conversation as the model is sent it again: user turns and final assistant answers
// in seq order, without tool results, system rows and intermediate tool-round texts.
[[nodiscard]] std::expected<std::vector<llm::ChatMessage>, std::string> chat_history_messages(
    Services& services, const ThreadRequest& request);

// How many messages were removed (those after keep_seq); a missing thread is refused.
[[nodiscard]] std::expected<std::uint64_t, std::string> chat_messages_truncate(Services& services,
                                                                               const MessagesTruncateRequest& request);

// True when the thread existed and is gone with its messages.
[[nodiscard]] std::expected<bool, std::string> chat_thread_delete(Services& services, const ThreadRequest& request);

// The thread as Markdown: a title heading, then user and assistant turns and tool results in
// order; system messages and blank turns are left out. Never fails.
[[nodiscard]] std::string chat_transcript_markdown(std::string_view title,
                                                   const std::vector<core::chat::ChatMessageRow>& messages);

// The Markdown transcript of the thread, as chat_thread_export writes it, whole, in parts of about
// 64 KiB in order; a missing thread is refused with "no chat thread '{id}' — there is nothing to
// export", and a store failure at any message gives its text and no transcript.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> chat_thread_transcript(
    Services& services, const ThreadRequest& request);

// Once the whole transcript is read, writes it into what the trimmed path names (a new file, or
// the content of an existing one: a link's target, a named pipe, a device) and gives that path;
// a thread that cannot be read leaves the path untouched.
[[nodiscard]] std::expected<std::string, std::string> chat_thread_export(Services& services,
                                                                         const ThreadExportRequest& request);

}  // namespace driver::chat_messages
