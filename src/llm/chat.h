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
[[nodiscard]] std::string_view role_name(ChatRole role);

// The role a wire name names exactly, or none.
[[nodiscard]] std::optional<ChatRole> parse_role(std::string_view text);

struct ChatMessage {
  ChatRole role = ChatRole::User;
  std::string content = {};                   // may be empty
  std::vector<tools::ToolCall> tool_calls = {};      // assistant turns that called tools, in issue order
  std::optional<std::string> tool_call_id = {};  // tool turns: the call this result answers

  bool operator==(const ChatMessage&) const = default;
};

inline constexpr std::uint32_t DEFAULT_MAX_TOKENS = 4096;

struct ChatRequest {
  std::vector<ChatMessage> messages = {};
  std::vector<tools::ToolSpec> tools = {};
  std::optional<std::string> system = {};
  std::optional<std::uint32_t> max_tokens = {};  // absent: DEFAULT_MAX_TOKENS is sent

  // The request with its system prompt replaced by `text`.
  [[nodiscard]] ChatRequest with_system(std::string text) &&;
  [[nodiscard]] ChatRequest with_system(std::string text) const&;

  bool operator==(const ChatRequest&) const = default;
};

// Where the request holds bytes that are not UTF-8 — "the system prompt" or "message {n}" (counted
// from 1, its text or its tool calls) — or none. A request body cannot carry such text.
[[nodiscard]] std::optional<std::string> non_utf8_part(const ChatRequest& request);

}  // namespace llm
