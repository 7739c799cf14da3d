// The chat view records as the page and the command-line program see them. Keys are written in
// the order visit_fields names them; times are the stored seconds as unsigned numbers.
#pragma once

#include "core/chat/chat_rows.h"

#include <cstdint>
#include <optional>
#include <string>

namespace driver::chat {

struct ChatThreadView {
  std::string thread_id = {};
  std::string title = {};
  std::string style_id = {};
  std::string system_prompt = {};
  std::optional<std::string> provider_id = {};  // absent: written as null
  bool pinned = false;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
};
template <class F>
void visit_fields(const ChatThreadView& v, F&& field) {
  field("thread_id", v.thread_id);
  field("title", v.title);
  field("style_id", v.style_id);
  field("system_prompt", v.system_prompt);
  field("provider_id", v.provider_id);
  field("pinned", v.pinned);
  field("created_at", v.created_at);
  field("updated_at", v.updated_at);
}

struct ChatThreadSearchHit {
  ChatThreadView thread = {};
  std::string snippet = {};
  std::uint32_t match_count = 0;
};
template <class F>
void visit_fields(const ChatThreadSearchHit& v, F&& field) {
  field("thread", v.thread);
  field("snippet", v.snippet);
  field("match_count", v.match_count);
}

// The thread id is left out: a message view is always shown within its thread.
struct ChatMessageView {
  std::int64_t message_id = 0;
  std::uint32_t seq = 0;
  std::string role = {};
  std::string content = {};
  std::string meta_json = {};  // "" or a JSON object as text, never an embedded object
  std::uint64_t created_at = 0;
};
template <class F>
void visit_fields(const ChatMessageView& v, F&& field) {
  field("message_id", v.message_id);
  field("seq", v.seq);
  field("role", v.role);
  field("content", v.content);
  field("meta_json", v.meta_json);
  field("created_at", v.created_at);
}

[[nodiscard]] ChatThreadView thread_view(core::chat::ChatThreadRow row);
[[nodiscard]] ChatThreadSearchHit search_hit(const core::chat::ChatThreadSearchRow& row);
[[nodiscard]] ChatMessageView message_view(core::chat::ChatMessageRow row);

}  // namespace driver::chat
