// Role names and the request's builder step.
#include "llm/chat.h"

#include <utility>

namespace llm {

std::string_view role_name(ChatRole role) {
  switch (role) {
    case ChatRole::System: return "system";
    case ChatRole::User: return "user";
    case ChatRole::Assistant: return "assistant";
    case ChatRole::Tool: return "tool";
  }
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
  return std::move(copy).with_system(std::move(text));
}

}  // namespace llm
