// The chat stream command: it checks one request, registers its cancel flag and hands the turn
// to a worker thread of its own, which reports only through events (numbered "chat://delta",
// "chat://tool-started" and "chat://tool" around each tool call, "surfaces://changed" after a
// tool changed the installed surfaces, and exactly
// one of "chat://done", "chat://failed", "chat://cancelled"). And the cancel that raises the flag.
#pragma once

#include "desktop_commands/args.h"
#include "desktop_commands/dispatch.h"
#include "desktop_commands/request_reader.h"

#include <optional>

#include <string>
#include <vector>

namespace desktop_commands::chat_stream {

struct ChatMessageInput {
  std::string role = {};
  std::string content = {};
};

// The turns of `key`: objects {"role", "content"} (a repeated key refused) or [role, content] pairs.
Read<std::vector<ChatMessageInput>> read_turns(const ArgReader& args, std::string_view key);

struct ChatStreamRequest {
  std::string request_id = {};
  std::string provider_id = {};
  std::string thread_id = {};
  std::optional<std::string> system = {};
  std::vector<ChatMessageInput> messages = {};
};
template <class F>
void visit_fields(ChatStreamRequest& r, F&& field) {
  field("request_id", r.request_id);
  field("provider_id", r.provider_id);
  field("thread_id", r.thread_id);
  field("system", r.system);
  field("messages", r.messages);
}

struct ChatCancelRequest {
  std::string request_id = {};
};
template <class F>
void visit_fields(ChatCancelRequest& r, F&& field) {
  field("request_id", r.request_id);
}

Answer llm_chat_stream(CommandContext& context, const ChatStreamRequest& request);
Answer llm_chat_cancel(CommandContext& context, const ChatCancelRequest& request);

}  // namespace desktop_commands::chat_stream

namespace desktop_commands {

template <>
struct FieldReader<std::vector<chat_stream::ChatMessageInput>> {
  static Read<std::vector<chat_stream::ChatMessageInput>> read(const ArgReader& args, std::string_view key) {
    return chat_stream::read_turns(args, key);
  }
};

}  // namespace desktop_commands::chat_stream
