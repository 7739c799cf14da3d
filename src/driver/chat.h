// Chat thread operations for both programs and the tools: each stamps times from the services'
// clock, calls the store and gives a view or the one message text.
#pragma once

#include "core/chat/chat_rows.h"
#include "core/store/store.h"
#include "driver/chat_views.h"
#include "driver/services.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::chat {

struct ThreadRequest {
  std::string thread_id = {};
};

struct ThreadCreateRequest {
  std::string title = {};  // blank: "New chat"
};

struct ThreadPinRequest {
  std::string thread_id = {};
  bool pinned = false;
};

struct ThreadRenameRequest {
  std::string thread_id = {};
  std::string title = {};
};

struct ThreadUpdateRequest {
  std::string thread_id = {};
  std::optional<std::string> title = {};  // absent: the stored title stays
  std::string style_id = {};
  std::string system_prompt = {};
  std::optional<std::string> provider_id = {};
  bool pinned = false;
};

struct ThreadSearchRequest {
  std::string query = {};
};

// The thread `thread_id` names (looked up trimmed), or the store's text, or "no chat thread '{id}' —
// {why}" with the id as received: the one look-up both programs make before a turn.
[[nodiscard]] std::expected<core::chat::ChatThreadRow, std::string> chat_thread_find(const core::store::Store& store,
                                                                                    std::string_view thread_id,
                                                                                    std::string_view why);

// Every thread, most recently updated first, then by id.
[[nodiscard]] std::expected<std::vector<ChatThreadView>, std::string> chat_threads(Services& services);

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
