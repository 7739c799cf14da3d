/*
 * Turns message requests into calls on the core chat store and hands back views, model messages or
 * Markdown, with a store error reduced to its text. Both append functions end in
 * chat_message_append_with_meta, which refuses blank content before the store is reached. For an
 * export, the thread row gives the title, the message rows pass one by one through a
 * TranscriptWriter, and the target is written only when all of them have been read. The history
 * for the model takes another path: it loads the rows at once and filters them by role and
 * metadata.
 */
#include "driver/chat_messages.h"

#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "core/json/parse.h"
#include "core/os/os_calls.h"
#include "core/os/write_into.h"
#include "core/util/expected.h"
#include "core/util/text.h"
#include "driver/chat.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

namespace driver::chat_messages {
namespace {

// Cuts white space at the end only, since leading spaces can carry meaning in Markdown. The end is
// found by pointer distance, so core::util::trim must return a view into the same buffer: for "  a
// \n" the trimmed "a" starts at offset 2 and is 1 long, so the first 3 characters, "  a", are
// kept. Blank text returns before any pointer arithmetic.
std::string_view trim_end(std::string_view text) {
  const auto trimmed = core::util::trim(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

// The defaults are what a tool row with unusable metadata shows in a transcript: the name "tool",
// marked as ran, and no quoted summary.
struct ToolMeta {
  std::string tool = "tool";
  bool ok = true;
  std::string summary = {};
};

// Metadata that does not parse, or lacks a field, falls back field by field.
ToolMeta tool_meta(std::string_view meta_json) {
  ToolMeta meta;
  const auto read = core::json::parse(meta_json);
  if (!read || !read->is_object()) return meta;
  const auto& parsed = *read;
  // Each field's type is checked before it is read, because get throws on a value of another type.
  // With {"tool": 5, "ok": false} the name stays "tool" while ok becomes false.
  if (const auto it = parsed.find("tool"); it != parsed.end() && it->is_string()) meta.tool = it->get<std::string>();
  if (const auto it = parsed.find("ok"); it != parsed.end() && it->is_boolean()) meta.ok = it->get<bool>();
  if (const auto it = parsed.find("summary"); it != parsed.end() && it->is_string())
    meta.summary = std::string(core::util::trim(it->get_ref<const std::string&>()));
  return meta;
}

// The output becomes a Markdown indented code block, so characters such as # or * in it are shown
// as they are. When the output is blank, the block ends after the heading and any summary.
void append_tool_block(std::string& out, const core::chat::ChatMessageRow& message) {
  const auto meta = tool_meta(message.meta_json);
  out += fmt::format("### Tool · {} ({})\n\n", meta.tool, meta.ok ? "ran" : "refused");
  if (!meta.summary.empty()) out += fmt::format("> {}\n\n", meta.summary);
  const auto content = trim_end(message.content);
  if (content.empty()) return;
  // The bound is <= and start moves past the newline, so the last line, which has none, sets start
  // to size + 1 and ends the loop. For "a\nb", of size 3, start goes 0, 2, 4 and two lines come
  // out.
  for (std::size_t start = 0; start <= content.size();) {
    auto end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    auto line = content.substr(start, end - start);
    // Splitting at \n leaves the \r of a \r\n line end on the line, so that one character is
    // dropped.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "    ";
    out += line;
    out += '\n';
    start = end + 1;
  }
  out += '\n';
}

// Tool rows are handed over before the blank test, because a tool call without output still gets
// its heading. A blank user or assistant turn adds nothing, so no heading of theirs stands without
// text; rows of other roles are skipped.
void append_message(std::string& out, const core::chat::ChatMessageRow& message) {
  if (message.role == "tool") {
    append_tool_block(out, message);
    return;
  }
  if (message.role != "user" && message.role != "assistant") return;
  const auto content = trim_end(message.content);
  if (content.empty()) return;
  out.append(message.role == "user" ? "## You\n\n" : "## Assistant\n\n").append(content).append("\n\n");
}

// A transcript made a message at a time into parts of about PART_BYTES, so a long thread's text
// is never copied into one ever larger block while it grows.
class TranscriptWriter {
 public:
  // A threshold, not a limit: it is tested after a whole message has been added, so a message is
  // never split. With 60 KiB under way, a message of 10 KiB closes a part of about 70 KiB.
  static constexpr std::size_t PART_BYTES = 64 * 1024;

  // The heading makes m_text non-empty from the start, so even a thread without messages gives one
  // part.
  explicit TranscriptWriter(std::string_view title) {
    const auto heading = core::util::trim(title);
    m_text.append("# ").append(heading.empty() ? "Conversation" : heading).append("\n\n");
  }
  void add(const core::chat::ChatMessageRow& message) {
    append_message(m_text, message);
    if (m_text.size() >= PART_BYTES) close_part();
  }
  // Callable only on an rvalue, as it moves the parts out and leaves the writer used up. The rest
  // is closed whatever its size; the test avoids an empty part when the last message has just
  // filled one.
  std::vector<std::string> finish() && {
    if (!m_text.empty()) close_part();
    return std::move(m_parts);
  }

 private:
  // A copy of exactly its size: the part under way keeps its room for the next one.
  void close_part() {
    m_parts.emplace_back(m_text);
    m_text.clear();
  }

  // Closed parts in transcript order. Joined without separators they are the whole text, since
  // each heading, turn and tool block brings its own blank line at the end.
  std::vector<std::string> m_parts;
  std::string m_text;
};

std::expected<std::vector<std::string>, std::string> transcript_parts(const core::store::Store& store,
                                                                      const core::chat::ChatThreadRow& thread) {
  TranscriptWriter writer(thread.title);
  // The callback holds the writer by reference, so finish may be called only after the read has
  // returned. On an error the parts made so far are dropped with the writer.
  auto read = core::chat::each_chat_message(store, thread.thread_id,
                                            [&writer](core::chat::ChatMessageRow&& message) { writer.add(message); });
  if (!read) return std::unexpected(read.error().text());
  return std::move(writer).finish();
}

}  // namespace

std::expected<std::vector<ChatMessageView>, std::string> chat_thread_messages(Services& services,
                                                                              const ThreadRequest& request) {
  std::vector<ChatMessageView> views;
  // A read that fails midway drops the views gathered so far: the caller gets the full list or an
  // error, not a shortened list.
  auto listed = each_chat_thread_message(services, request,
                                         [&views](ChatMessageView&& view) { views.push_back(std::move(view)); });
  if (!listed) return core::util::propagate(listed);
  return views;
}

std::expected<std::vector<ChatMessageView>, std::string> chat_thread_newest_messages(Services& services,
                                                                                     const ThreadRequest& request,
                                                                                     std::uint32_t count) {
  auto rows = core::chat::chat_messages_newest(services.store, request.thread_id, count);
  if (!rows) return std::unexpected(rows.error().text());
  std::vector<ChatMessageView> views;
  for (auto& row : *rows) views.push_back(driver::chat::message_view(std::move(row)));
  return views;
}

std::expected<void, std::string> each_chat_thread_message(Services& services, const ThreadRequest& request,
                                                          const std::function<void(ChatMessageView&&)>& visit) {
  // The view is handed on as a temporary, so visit must move or copy out whatever it wants to
  // keep.
  auto listed = core::chat::each_chat_message(services.store, request.thread_id, [&visit](core::chat::ChatMessageRow&& row) {
    visit(driver::chat::message_view(std::move(row)));
  });
  if (!listed) return std::unexpected(listed.error().text());
  return {};
}

std::expected<ChatMessageView, std::string> chat_message_append_with_meta(Services& services,
                                                                          const MessageAppendRequest& request) {
  if (core::util::trim(request.content).empty()) return std::unexpected(std::string("a chat turn must have text"));
  auto row = core::chat::chat_message_append_with_meta(services.store, request.thread_id, request.role,
                                                        request.content, stored_now(services), request.meta_json);
  if (!row) return std::unexpected(row.error().text());
  return driver::chat::message_view(*row);
}

std::expected<ChatMessageView, std::string> chat_message_append(Services& services,
                                                               const MessageAppendRequest& request) {
  // The request is const, so a copy is cleared: metadata a caller filled in is dropped here and
  // does not reach the store.
  MessageAppendRequest plain = request;
  plain.meta_json.clear();
  return chat_message_append_with_meta(services, plain);
}

// Metadata that is empty or unreadable never hides an answer; only a stated tool round does.
std::expected<std::vector<llm::ChatMessage>, std::string> chat_history_messages(Services& services,
                                                                                const ThreadRequest& request) {
  auto rows = core::chat::chat_messages(services.store, request.thread_id);
  if (!rows) return std::unexpected(rows.error().text());
  std::vector<llm::ChatMessage> messages;
  for (const auto& row : *rows) {
    // Tool and system rows match neither branch below and so stay out of the history.
    const std::string_view role = core::util::trim(row.role);
    if (role == "user") {
      messages.push_back({.role = llm::ChatRole::User, .content = row.content});
    } else if (role == "assistant") {
      // The object test must come first, because value throws on other JSON types. The fallback is
      // itself a json value, so tool_round may have any type and only true skips the row: "yes" or
      // 1 keeps the answer.
      auto meta = core::json::parse(row.meta_json);
      if (meta && meta->is_object() && meta->value("tool_round", nlohmann::json(false)) == true) continue;
      messages.push_back({.role = llm::ChatRole::Assistant, .content = row.content});
    }
  }
  return messages;
}

std::expected<std::uint64_t, std::string> chat_messages_truncate(Services& services,
                                                                 const MessagesTruncateRequest& request) {
  auto removed = core::chat::chat_messages_truncate(services.store, request.thread_id, request.keep_seq);
  if (!removed) return std::unexpected(removed.error().text());
  return *removed;
}

std::expected<bool, std::string> chat_thread_delete(Services& services, const ThreadRequest& request) {
  auto deleted = core::chat::chat_thread_delete(services.store, request.thread_id);
  if (!deleted) return std::unexpected(deleted.error().text());
  return *deleted;
}

// Uses the same writer as the export, so equal titles and rows give equal text, then joins the
// parts into one string.
std::string chat_transcript_markdown(std::string_view title, const std::vector<core::chat::ChatMessageRow>& messages) {
  TranscriptWriter writer(title);
  for (const auto& message : messages) writer.add(message);
  std::string out;
  for (const auto& part : std::move(writer).finish()) out += part;
  return out;
}

std::expected<std::vector<std::string>, std::string> chat_thread_transcript(Services& services,
                                                                            const ThreadRequest& request) {
  // Looked up before the messages, because reading a missing thread gives no rows rather than an
  // error and would yield a transcript with only a heading. The row also supplies the title.
  auto thread = chat::chat_thread_find(services.store, request.thread_id, "there is nothing to export");
  if (!thread) return core::util::propagate(thread);
  return transcript_parts(services.store, *thread);
}

std::expected<std::string, std::string> chat_thread_export(Services& services, const ThreadExportRequest& request) {
  const std::string target(core::util::trim(request.path));
  if (target.empty()) return std::unexpected(std::string("choose where to save the transcript"));
  // Read whole before the path is touched: a thread that fails to read leaves the file as it was.
  auto text = chat_thread_transcript(services, {.thread_id = request.thread_id});
  if (!text) return core::util::propagate(text);
  std::error_code error;
  // This form reports through error instead of throwing. The code is not looked at: a path that
  // does not exist yet counts as no folder, and the write below reports its own failure.
  if (std::filesystem::is_directory(target, error))
    return std::unexpected(fmt::format("{} is a folder — choose a file name", target));
  // Zero means the write succeeded; any other value is the code that error_text puts into words.
  if (const int failed = core::os::write_into(target, *text))
    return std::unexpected(fmt::format("could not write {}: {}", target, core::os::error_text(failed)));
  return target;
}

}  // namespace driver::chat_messages
