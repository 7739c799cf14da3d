// The stored records of chat: one thread row, one message row and one search result.
// Times are signed seconds since 1970 as SQLite keeps them; views turn them unsigned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace core::chat {

struct ChatThreadRow {
  std::string thread_id = {};
  std::string title = {};
  std::string style_id = {};
  std::string system_prompt = {};
  std::optional<std::string> provider_id = {};
  bool pinned = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const ChatThreadRow&) const = default;
};

struct ChatMessageRow {
  std::int64_t message_id = 0;
  std::string thread_id = {};
  std::uint32_t seq = 0;
  std::string role = {};
  std::string content = {};
  std::string meta_json = {};  // "" or the text of a JSON object
  std::int64_t created_at = 0;

  bool operator==(const ChatMessageRow&) const = default;
};

struct ChatThreadSearchRow {
  ChatThreadRow thread = {};
  std::string snippet = {};        // may be empty: only the title matched
  std::int64_t match_count = 0;    // messages of the thread whose text matches

  bool operator==(const ChatThreadSearchRow&) const = default;
};

}  // namespace core::chat
