// The commands over stored chat threads: listing, search, messages, export, rename and delete.
#pragma once

#include "commands.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"

#include <optional>
#include <string>

namespace commands::chat {

using driver::chat::ThreadRenameRequest;
using driver::chat::ThreadRequest;
using driver::chat::ThreadSearchRequest;

// `chat`: one conversation turn with the invocation's backend manager.
[[nodiscard]] Outcome turn(const Context& context);
// `threads` searches only when --search holds more than white space, so its handler picks.
[[nodiscard]] Outcome threads(const Context& context);
// `messages` prints the thread's messages once all of them are read.
[[nodiscard]] Outcome messages(const Context& context);
// `export` writes the file with --out and prints the transcript itself without it.
[[nodiscard]] Outcome export_thread(const Context& context);

// `export` without --out prints the transcript the file would hold.
struct ExportRequest {
  std::string thread_id = {};
  std::optional<std::string> out = {};
};
template <class F>
void visit_fields(ExportRequest& r, F&& field) {
  field("thread_id", r.thread_id);
  field("out", r.out);
}

[[nodiscard]] Outcome print_renamed(const ThreadRenameRequest& request, bool renamed);
[[nodiscard]] Outcome print_removed(const ThreadRequest& request, bool removed);

}  // namespace commands::chat
