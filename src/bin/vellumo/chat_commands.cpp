#include "chat_commands.h"

#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "core/util/expected.h"
#include "core/util/text.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "io.h"

#include <fmt/format.h>

namespace commands::chat {

Outcome threads(const Context& context) {
  auto search = context.args.value("search");
  if (search && !util::trim(*search).empty()) {
    auto hits = driver::chat::chat_threads_search(context.store, *search);
    if (!hits) return std::unexpected(hits.error());
    return io::print_json(*hits);
  }
  auto all = driver::chat::chat_threads(context.store);
  if (!all) return std::unexpected(all.error());
  return io::print_json(*all);
}

Outcome thread_search(const Context& context) {
  auto query = context.args.require_positional(0, "thread-search <query>");
  if (!query) return util::propagate(query);
  auto hits = driver::chat::chat_threads_search(context.store, *query);
  if (!hits) return std::unexpected(hits.error());
  return io::print_json(*hits);
}

Outcome messages(const Context& context) {
  auto thread = context.args.require_positional(0, "messages <thread>");
  if (!thread) return util::propagate(thread);
  auto list = driver::chat_messages::chat_thread_messages(context.store, *thread);
  if (!list) return std::unexpected(list.error());
  return io::print_json(*list);
}

namespace {

// The transcript straight from the rows, written raw: the same text the export file would hold.
Outcome print_transcript(const Context& context, const std::string& thread_id) {
  auto thread = core::store::chat_thread_get(context.store, thread_id);
  if (!thread) return std::unexpected(thread.error().text());
  if (!*thread) return std::unexpected(fmt::format("no chat thread '{}' — there is nothing to export", thread_id));
  auto rows = core::store::chat_messages(context.store, thread_id);
  if (!rows) return std::unexpected(rows.error().text());
  io::write_stdout(driver::chat_messages::chat_transcript_markdown((*thread)->title, *rows));
  return {};
}

}  // namespace

Outcome export_thread(const Context& context) {
  auto thread = context.args.require_positional(0, "export <thread> [--out <file>]");
  if (!thread) return util::propagate(thread);
  auto out = context.args.value("out");
  if (!out) return print_transcript(context, *thread);
  auto written = driver::chat_messages::chat_thread_export(context.store, *thread, *out);
  if (!written) return std::unexpected(written.error());
  return io::print_json(result_object({{"path", *written}}));
}

Outcome thread_rename(const Context& context) {
  constexpr std::string_view usage = "thread-rename <thread> --title <title>";
  auto thread = context.args.require_positional(0, usage);
  if (!thread) return util::propagate(thread);
  auto title = context.args.require_value("title", usage);
  if (!title) return util::propagate(title);
  auto renamed = driver::chat::chat_thread_rename(context.store, *thread, *title);
  if (!renamed) return std::unexpected(renamed.error());
  return io::print_json(result_object({{"renamed", *renamed}, {"thread_id", *thread}}));
}

Outcome thread_delete(const Context& context) {
  auto thread = context.args.require_positional(0, "thread-delete <thread>");
  if (!thread) return util::propagate(thread);
  auto removed = driver::chat_messages::chat_thread_delete(context.store, *thread);
  if (!removed) return std::unexpected(removed.error());
  return io::print_json(result_object({{"removed", *removed}, {"thread_id", *thread}}));
}

}  // namespace commands::chat
