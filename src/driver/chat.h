// Chat thread operations for the commands, the tools and the command-line program: each reads
// the clock where it needs a time, calls the store and gives a view or the one message text.
#pragma once

#include "core/clock.h"
#include "core/store/store.h"
#include "driver/chat_views.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::chat {

// The process's real clock; operations that stamp a time take a Clock so tests can fix it.
const core::clock::Clock& system_clock();

// Every thread, most recently updated first, then by id.
std::expected<std::vector<ChatThreadView>, std::string> chat_threads(const core::store::Store& store);

// A new thread with the id "chat-{now}-{n}" (n the thread count, raised past taken ids) and the
// trimmed title, "New chat" when blank.
std::expected<ChatThreadView, std::string> chat_thread_create(const core::store::Store& store, std::string_view title,
                                                              const core::clock::Clock& clock = system_clock());

// The thread after pinning or unpinning it; a missing thread is refused.
std::expected<ChatThreadView, std::string> chat_thread_pin(const core::store::Store& store, std::string_view thread_id,
                                                           bool pinned);

// True when renamed, false when there is no such thread; a blank title is refused unasked.
std::expected<bool, std::string> chat_thread_rename(const core::store::Store& store, std::string_view thread_id,
                                                    std::string_view title);

// The thread after writing all its settings at once; an absent title keeps the stored one.
std::expected<ChatThreadView, std::string> chat_thread_update(const core::store::Store& store,
                                                              std::string_view thread_id,
                                                              std::optional<std::string_view> title,
                                                              std::string_view style_id,
                                                              std::string_view system_prompt,
                                                              std::optional<std::string_view> provider_id,
                                                              bool pinned);

// Threads whose title or messages contain the query, pinned first, with a snippet of the first
// matching message; a blank query lists every thread.
std::expected<std::vector<ChatThreadSearchHit>, std::string> chat_threads_search(const core::store::Store& store,
                                                                                 std::string_view query);

}  // namespace driver::chat
