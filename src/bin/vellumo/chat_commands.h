// The commands over stored chat threads: listing, search, messages, export, rename and delete.
#pragma once

#include "commands.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"

namespace commands::chat {

using driver::chat::ThreadRenameRequest;
using driver::chat::ThreadRequest;
using driver::chat::ThreadSearchRequest;

// `chat`: one conversation turn with the invocation's backend manager.
[[nodiscard]] Outcome turn(const Context& context);
// `threads` searches only when --search holds more than white space, so its handler picks.
[[nodiscard]] Outcome threads(const Context& context);
// `export` writes the file with --out and prints the transcript itself without it.
[[nodiscard]] Outcome export_thread(const Context& context);

inline constexpr auto read_query = read_first<ThreadSearchRequest, &ThreadSearchRequest::query>;
inline constexpr auto read_thread = read_first<ThreadRequest, &ThreadRequest::thread_id>;
[[nodiscard]] std::expected<ThreadRenameRequest, std::string> read_rename(const Context& context);

[[nodiscard]] Outcome print_renamed(const ThreadRenameRequest& request, bool renamed);
[[nodiscard]] Outcome print_removed(const ThreadRequest& request, bool removed);

}  // namespace commands::chat
