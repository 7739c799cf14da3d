/*
 * Handles the commands over stored threads: each handler reads its request, calls the driver and
 * passes a failure on before printing. The two listings turn each item into JSON inside the
 * driver's callback and print only after the driver reports success, so a failure halfway does not
 * leave a partial array on stdout. The rename and delete printers are the last step of rows that
 * the command table runs through its generic path.
 */
#include "chat_commands.h"

#include "chat.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "io.h"
#include "request_reader.h"

namespace commands::chat {

Outcome turn(const Context& context) { return ::chat::chat(context); }

Outcome threads(const Context& context) {
  auto search = read<ThreadSearchRequest>(context);
  if (!search) return core::util::propagate(search);
  // A missing or blank query takes the full listing below; the search result is printed in one
  // piece.
  if (!core::util::trim(search->query).empty()) {
    auto hits = driver::chat::chat_threads_search(context.services, *search);
    if (!hits) return core::util::propagate(hits);
    return io::print_json(*hits);
  }
  // Made into text as it is read: ten thousand threads never sit in memory together as views.
  io::HeldJsonArray printed;
  auto listed = driver::chat::each_chat_thread(context.services,
                                               [&printed](const driver::chat::ChatThreadView& thread) { printed.item(thread); });
  if (!listed) return core::util::propagate(listed);
  return printed.print();
}

Outcome messages(const Context& context) {
  auto request = read<ThreadRequest>(context);
  if (!request) return core::util::propagate(request);
  // Made into text as it is read: a long thread never sits in memory whole as views.
  io::HeldJsonArray printed;
  auto listed = driver::chat_messages::each_chat_thread_message(
      context.services, *request, [&printed](const driver::chat::ChatMessageView& message) { printed.item(message); });
  if (!listed) return core::util::propagate(listed);
  return printed.print();
}

Outcome export_thread(const Context& context) {
  auto request = read<ExportRequest>(context);
  if (!request) return core::util::propagate(request);
  // With a path the driver writes the file, and stdout gets only a small object holding the path
  // it answered.
  if (!request->out) {
    // Raw, the same text the export file would hold.
    auto transcript = driver::chat_messages::chat_thread_transcript(context.services, {.thread_id = request->thread_id});
    if (!transcript) return core::util::propagate(transcript);
    return io::print_parts(*transcript);
  }
  auto written = driver::chat_messages::chat_thread_export(context.services,
                                                          {.thread_id = request->thread_id, .path = *request->out});
  if (!written) return core::util::propagate(written);
  return io::print_json(result_object({{"path", *written}}));
}

// A false flag is still a printed result and not a failure: {"renamed": false, "thread_id": "t1"}.
Outcome print_renamed(const ThreadRenameRequest& request, bool renamed) {
  return io::print_json(result_object({{"renamed", renamed}, {"thread_id", request.thread_id}}));
}

Outcome print_removed(const ThreadRequest& request, bool removed) {
  return io::print_json(result_object({{"removed", removed}, {"thread_id", request.thread_id}}));
}

}  // namespace commands::chat
