// The Store operations on chat messages (table chat_message): listing, cutting back a
// thread's history and appending a turn. Same rules as thread_store.h, but the listings read on
// a reader of their own (Store::reader): one snapshot of what was committed when the read began,
// which writes meanwhile neither wait for nor change.
#pragma once

#include "core/chat/chat_rows.h"
#include "core/core_error.h"
#include "core/store/store.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace core::chat {

// The thread's messages in seq order; empty for a thread that does not exist.
[[nodiscard]] Result<std::vector<chat::ChatMessageRow>> chat_messages(const store::Store& store, std::string_view thread_id);
// The same rows in the same order, each handed to `visit` as it is read, so a thread of any
// length holds one message at a time.
[[nodiscard]] Result<void> each_chat_message(const store::Store& store, std::string_view thread_id,
                                             const std::function<void(chat::ChatMessageRow&&)>& visit);

// The thread's last `count` messages, in seq order: what a window shows of a long thread while
// the rest is read. Empty for a thread that does not exist.
[[nodiscard]] Result<std::vector<chat::ChatMessageRow>> chat_messages_newest(const store::Store& store, std::string_view thread_id,
                                                                           std::uint32_t count);

// The number of messages removed (those with seq above keep_seq); fails for a missing thread.
[[nodiscard]] Result<std::uint64_t> chat_messages_truncate(const store::Store& store, std::string_view thread_id, std::uint32_t keep_seq);

// The new message as written, at the thread's next seq, and the thread's activity raised to now
// (never lowered), in one write transaction. Fails for an unknown role, metadata that is neither
// blank nor a JSON object, or a missing thread; a failure leaves nothing behind.
[[nodiscard]] Result<chat::ChatMessageRow> chat_message_append_with_meta(const store::Store& store, std::string_view thread_id,
                                                           std::string_view role, std::string_view content,
                                                           std::int64_t now, std::string_view meta_json);

}  // namespace core::chat
