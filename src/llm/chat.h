// The conversation as handed to a model: roles, messages and one call's request.
// The model name is not here; it travels with the connection settings.
#pragma once

#include "llm/tools/tool_call.h"
#include "llm/tools/tool_declaration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm {

enum class ChatRole { System, User, Assistant, Tool };

// The wire name: "system", "user", "assistant" or "tool".
std::string_view role_name(ChatRole role);

// The role a wire name names exactly, or none.
std::optional<ChatRole> parse_role(std::string_view text);

struct ChatMessage {
  ChatRole role = ChatRole::User;
  std::string content = {};                   // may be empty
  std::vector<ToolCall> tool_calls = {};      // assistant turns that called tools, in issue order
  std::optional<std::string> tool_call_id = {};  // tool turns: the call this result answers

  bool operator==(const ChatMessage&) const = default;
};

inline constexpr std::uint32_t DEFAULT_MAX_TOKENS = 4096;

struct ChatRequest {
  std::vector<ChatMessage> messages = {};
  std::vector<ToolSpec> tools = {};
  std::optional<std::string> system = {};
  std::optional<std::uint32_t> max_tokens = {};  // absent: DEFAULT_MAX_TOKENS is sent

  // The request with its system prompt replaced by `text`.
  ChatRequest with_system(std::string text) &&;
  ChatRequest with_system(std::string text) const&;

  bool operator==(const ChatRequest&) const = default;
};

}  // namespace llm
