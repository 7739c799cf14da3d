#include "chat_commands.h"

#include "chat.h"

#include "core/util/expected.h"
#include "core/util/text.h"
#include "io.h"

namespace commands::chat {

Outcome turn(const Context& context) { return ::chat::chat(context.args, context.services, *context.backends); }

Outcome threads(const Context& context) {
  auto search = context.args.value("search");
  if (search && !util::trim(*search).empty()) {
    auto hits = driver::chat::chat_threads_search(context.services, {.query = *std::move(search)});
    if (!hits) return util::propagate(hits);
    return io::print_json(*hits);
  }
  auto all = driver::chat::chat_threads(context.services);
  if (!all) return util::propagate(all);
  return io::print_json(*all);
}

Outcome export_thread(const Context& context) {
  auto thread = context.args.require_positional(0, context.usage);
  if (!thread) return util::propagate(thread);
  auto out = context.args.value("out");
  if (!out) {
    // Written raw: the same text the export file would hold.
    auto transcript = driver::chat_messages::chat_thread_transcript(context.services, {.thread_id = *thread});
    if (!transcript) return util::propagate(transcript);
    io::write_stdout(*transcript);
    return {};
  }
  auto written =
      driver::chat_messages::chat_thread_export(context.services, {.thread_id = *thread, .path = *std::move(out)});
  if (!written) return util::propagate(written);
  return io::print_json(result_object({{"path", *written}}));
}

std::expected<ThreadRenameRequest, std::string> read_rename(const Context& context) {
  auto thread = context.args.require_positional(0, context.usage);
  if (!thread) return util::propagate(thread);
  auto title = context.args.require_value("title", context.usage);
  if (!title) return util::propagate(title);
  return ThreadRenameRequest{.thread_id = *std::move(thread), .title = *std::move(title)};
}

Outcome print_renamed(const ThreadRenameRequest& request, bool renamed) {
  return io::print_json(result_object({{"renamed", renamed}, {"thread_id", request.thread_id}}));
}

Outcome print_removed(const ThreadRequest& request, bool removed) {
  return io::print_json(result_object({{"removed", removed}, {"thread_id", request.thread_id}}));
}

}  // namespace commands::chat
