// Role names, the request's builder step and its one encoding check.
#include "llm/chat.h"

#include "core/util/utf8.h"

#include <fmt/format.h>

#include <utility>

namespace llm {

// Maps roles to wire names and back through a single switch, so the two directions cannot
// disagree, builds requests with a replaced system prompt, and finds the first part of a request
// that is not UTF-8.
std::string_view role_name(ChatRole role) {
  switch (role) {
    case ChatRole::System: return "system";
    case ChatRole::User: return "user";
    case ChatRole::Assistant: return "assistant";
    case ChatRole::Tool: return "tool";
  }
  // Reached only by a value outside the enumeration, which is then named as a user turn.
  return "user";
}

std::optional<ChatRole> parse_role(std::string_view text) {
  for (ChatRole role : {ChatRole::System, ChatRole::User, ChatRole::Assistant, ChatRole::Tool}) {
    if (role_name(role) == text) return role;
  }
  return std::nullopt;
}

ChatRequest ChatRequest::with_system(std::string text) && {
  system = std::move(text);
  return std::move(*this);
}

ChatRequest ChatRequest::with_system(std::string text) const& {
  ChatRequest copy = *this;
  // Moving the copy selects the rvalue overload; without the move this overload would call itself
  // forever.
  return std::move(copy).with_system(std::move(text));
}

std::optional<std::string> non_utf8_part(const ChatRequest& request) {
  if (request.system && !core::util::is_valid_utf8(*request.system)) return "the system prompt";
  for (std::size_t i = 0; i < request.messages.size(); ++i) {
    const ChatMessage& message = request.messages[i];
    bool valid = core::util::is_valid_utf8(message.content) && core::util::is_valid_utf8(message.tool_call_id.value_or(""));
    for (const tools::ToolCall& call : message.tool_calls) {
      valid = valid && core::util::is_valid_utf8(call.id) && core::util::is_valid_utf8(call.name) && core::util::is_valid_utf8(call.arguments);
    }
    // Stops at the first bad message: a fault at index 1 is reported as "message 2", whatever
    // follows it.
    if (!valid) return fmt::format("message {}", i + 1);
  }
  return std::nullopt;
}

}  // namespace llm
