// The chat commands over threads and messages: each reads its arguments, takes the store and
// calls one operation. The chat stream and its cancel live in chat_stream.cpp.
#include "desktop_commands/services.h"  // first: it orders the driver headers

#include "core/util/expected.h"
#include "driver/chat.h"
#include "driver/chat_messages.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/chat_stream.h"

namespace shellcmd {
namespace {

using Services = driver::Services;

Answer chat_threads_list(CommandContext& context, const ArgReader&) {
  return with_services(context, [](Services& s) { return answer(driver::chat::chat_threads(s)); });
}

Answer chat_thread_create(CommandContext& context, const ArgReader& args) {
  auto title = args.text("title");
  if (!title) return util::propagate(title);
  const driver::chat::ThreadCreateRequest request{.title = *title};
  return with_services(context, [&](Services& s) { return answer(driver::chat::chat_thread_create(s, request)); });
}

Answer chat_thread_rename(CommandContext& context, const ArgReader& args) {
  auto id = args.text("threadId");
  if (!id) return util::propagate(id);
  auto title = args.text("title");
  if (!title) return util::propagate(title);
  const driver::chat::ThreadRenameRequest request{.thread_id = *id, .title = *title};
  return with_services(context, [&](Services& s) { return answer(driver::chat::chat_thread_rename(s, request)); });
}

Answer chat_thread_update(CommandContext& context, const ArgReader& args) {
  auto id = args.text("threadId");
  if (!id) return util::propagate(id);
  auto title = args.optional_text("title");
  if (!title) return util::propagate(title);
  auto style = args.text("styleId");
  if (!style) return util::propagate(style);
  auto prompt = args.text("systemPrompt");
  if (!prompt) return util::propagate(prompt);
  auto provider = args.optional_text("providerId");
  if (!provider) return util::propagate(provider);
  auto pinned = args.flag("pinned");
  if (!pinned) return util::propagate(pinned);
  const driver::chat::ThreadUpdateRequest request{.thread_id = *id, .title = *title, .style_id = *style,
                                                  .system_prompt = *prompt, .provider_id = *provider,
                                                  .pinned = *pinned};
  return with_services(context, [&](Services& s) { return answer(driver::chat::chat_thread_update(s, request)); });
}

Answer chat_thread_pin(CommandContext& context, const ArgReader& args) {
  auto id = args.text("threadId");
  if (!id) return util::propagate(id);
  auto pinned = args.flag("pinned");
  if (!pinned) return util::propagate(pinned);
  const driver::chat::ThreadPinRequest request{.thread_id = *id, .pinned = *pinned};
  return with_services(context, [&](Services& s) { return answer(driver::chat::chat_thread_pin(s, request)); });
}

template <auto operation>
Answer by_thread(CommandContext& context, const ArgReader& args) {
  auto id = args.text("threadId");
  if (!id) return util::propagate(id);
  const driver::chat::ThreadRequest request{.thread_id = *id};
  return with_services(context, [&](Services& s) { return answer(operation(s, request)); });
}

Answer chat_thread_export(CommandContext& context, const ArgReader& args) {
  auto id = args.text("threadId");
  if (!id) return util::propagate(id);
  auto path = args.text("path");
  if (!path) return util::propagate(path);
  const driver::chat_messages::ThreadExportRequest request{.thread_id = *id, .path = *path};
  return with_services(context,
                       [&](Services& s) { return answer(driver::chat_messages::chat_thread_export(s, request)); });
}

// The page's own turn carries no metadata.
Answer chat_message_append(CommandContext& context, const ArgReader& args) {
  auto id = args.text("threadId");
  if (!id) return util::propagate(id);
  auto role = args.text("role");
  if (!role) return util::propagate(role);
  auto content = args.text("content");
  if (!content) return util::propagate(content);
  const driver::chat_messages::MessageAppendRequest request{
      .thread_id = *id, .role = *role, .content = *content, .meta_json = ""};
  return with_services(
      context, [&](Services& s) { return answer(driver::chat_messages::chat_message_append_with_meta(s, request)); });
}

Answer chat_messages_truncate(CommandContext& context, const ArgReader& args) {
  auto id = args.text("threadId");
  if (!id) return util::propagate(id);
  auto keep = args.u32("keepSeq");
  if (!keep) return util::propagate(keep);
  const driver::chat_messages::MessagesTruncateRequest request{.thread_id = *id, .keep_seq = *keep};
  return with_services(
      context, [&](Services& s) { return answer(driver::chat_messages::chat_messages_truncate(s, request)); });
}

Answer chat_threads_search(CommandContext& context, const ArgReader& args) {
  auto query = args.text("query");
  if (!query) return util::propagate(query);
  const driver::chat::ThreadSearchRequest request{.query = *query};
  return with_services(context, [&](Services& s) { return answer(driver::chat::chat_threads_search(s, request)); });
}

const Command kChatCommands[] = {
    {"chat_threads_list", chat_threads_list},
    {"chat_thread_create", chat_thread_create},
    {"chat_thread_rename", chat_thread_rename},
    {"chat_thread_update", chat_thread_update},
    {"chat_thread_pin", chat_thread_pin},
    {"chat_thread_delete", by_thread<driver::chat_messages::chat_thread_delete>},
    {"chat_thread_export", chat_thread_export},
    {"chat_thread_messages", by_thread<driver::chat_messages::chat_thread_messages>},
    {"chat_message_append", chat_message_append},
    {"chat_messages_truncate", chat_messages_truncate},
    {"chat_threads_search", chat_threads_search},
    {"llm_chat_stream", chat_stream::llm_chat_stream},
    {"llm_chat_cancel", chat_stream::llm_chat_cancel},
};

}  // namespace

std::span<const Command> chat_commands() { return kChatCommands; }

}  // namespace shellcmd
