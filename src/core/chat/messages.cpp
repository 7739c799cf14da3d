#include "core/chat/messages.h"

#include <limits>

namespace core::chat::messages {

ChatThreadRow thread_from_sql(const sqlite::Statement& row, int first) {
  return {
      .thread_id = row.column_text(first + 0),
      .title = row.column_text(first + 1),
      .style_id = row.column_text(first + 2),
      .system_prompt = row.column_text(first + 3),
      .provider_id = row.column_optional_text(first + 4),
      .pinned = row.column_int64(first + 5) != 0,
      .created_at = row.column_int64(first + 6),
      .updated_at = row.column_int64(first + 7),
  };
}

ChatMessageRow message_from_sql(const sqlite::Statement& row) {
  // seq > 0 is a table check and appends never pass 2^32 - 1, so the narrowing only guards a
  // file edited by hand.
  const auto seq = row.column_int64(2);
  return {
      .message_id = row.column_int64(0),
      .thread_id = row.column_text(1),
      .seq = seq < 0 || seq > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(seq),
      .role = row.column_text(3),
      .content = row.column_text(4),
      .meta_json = row.column_text(5),
      .created_at = row.column_int64(6),
  };
}

}  // namespace core::chat::messages
