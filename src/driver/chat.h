// Chat thread operations for both programs and the tools: each stamps times from the services'
// clock, calls the store and gives a view or the one message text.
#pragma once

#include "core/chat/chat_rows.h"
#include "core/store/store.h"
#include "driver/chat_views.h"
#include "driver/services.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::chat {

struct ThreadRequest {
  std::string thread_id = {};
};

// The fields a program reads from its caller, in reading order, one name each (each program spells
// it its own way); what a program supplies itself is left out.
template <class F>
void visit_fields(ThreadRequest& r, F&& field) {
  field("thread_id", r.thread_id);
}

struct ThreadCreateRequest {
  std::string title = {};  // blank: "New chat"
};

template <class F>
void visit_fields(ThreadCreateRequest& r, F&& field) {
  field("title", r.title);
}

struct ThreadPinRequest {
  std::string thread_id = {};
  bool pinned = false;
};

template <class F>
void visit_fields(ThreadPinRequest& r, F&& field) {
  field("thread_id", r.thread_id);
  field("pinned", r.pinned);
}

struct ThreadRenameRequest {
  std::string thread_id = {};
  std::string title = {};
};

template <class F>
void visit_fields(ThreadRenameRequest& r, F&& field) {
  field("thread_id", r.thread_id);
  field("title", r.title);
}

struct ThreadUpdateRequest {
  std::string thread_id = {};
  std::optional<std::string> title = {};  // absent: the stored title stays
  std::string style_id = {};
  std::string system_prompt = {};
  std::optional<std::string> provider_id = {};
  bool pinned = false;
};

template <class F>
void visit_fields(ThreadUpdateRequest& r, F&& field) {
  field("thread_id", r.thread_id);
  field("title", r.title);
  field("style_id", r.style_id);
  field("system_prompt", r.system_prompt);
  field("provider_id", r.provider_id);
  field("pinned", r.pinned);
}

struct ThreadSearchRequest {
  std::string query = {};
};

template <class F>
void visit_fields(ThreadSearchRequest& r, F&& field) {
  field("query", r.query);
}

// The thread `thread_id` names (looked up trimmed), or the store's text, or "no chat thread '{id}' —
// {why}" with the id as received: the one look-up both programs make before a turn.
[[nodiscard]] std::expected<core::chat::ChatThreadRow, std::string> chat_thread_find(const core::store::Store& store,
                                                                                    std::string_view thread_id,
                                                                                    std::string_view why);

// Every thread, most recently updated first, then by id.
[[nodiscard]] std::expected<std::vector<ChatThreadView>, std::string> chat_threads(Services& services);
// The same views in the same order, each handed to `visit` as it is read: a listing printed as
// it goes holds one thread at a time.
[[nodiscard]] std::expected<void, std::string> each_chat_thread(Services& services,
                                                                const std::function<void(ChatThreadView&&)>& visit);

// A new thread with the id "chat-{now}-{n}" (n the thread count, raised past taken ids) and the
// trimmed title, "New chat" when blank.
[[nodiscard]] std::expected<ChatThreadView, std::string> chat_thread_create(Services& services,
                                                                            const ThreadCreateRequest& request);

// The thread after pinning or unpinning it; a missing thread is refused.
[[nodiscard]] std::expected<ChatThreadView, std::string> chat_thread_pin(Services& services,
                                                                         const ThreadPinRequest& request);

// True when renamed, false when there is no such thread; a blank title is refused unasked.
[[nodiscard]] std::expected<bool, std::string> chat_thread_rename(Services& services,
                                                                  const ThreadRenameRequest& request);

// The thread after writing all its settings at once.
[[nodiscard]] std::expected<ChatThreadView, std::string> chat_thread_update(Services& services,
                                                                            const ThreadUpdateRequest& request);

// Threads whose title or messages contain the query, pinned first, with a snippet of the first
// matching message; a blank query lists every thread.
[[nodiscard]] std::expected<std::vector<ChatThreadSearchHit>, std::string> chat_threads_search(
    Services& services, const ThreadSearchRequest& request);

}  // namespace driver::chat
