#include "driver/chat_messages.h"

#include "core/chat/message_store.h"
#include "core/chat/thread_store.h"
#include "core/json/parse.h"
#include "core/os/os_calls.h"
#include "core/os/replace_file.h"
#include "core/util/expected.h"
#include "core/util/text.h"
#include "driver/chat.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <system_error>

namespace driver::chat_messages {
namespace {

std::string_view trim_end(std::string_view text) {
  const auto trimmed = core::util::trim(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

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
  if (const auto it = parsed.find("tool"); it != parsed.end() && it->is_string()) meta.tool = it->get<std::string>();
  if (const auto it = parsed.find("ok"); it != parsed.end() && it->is_boolean()) meta.ok = it->get<bool>();
  if (const auto it = parsed.find("summary"); it != parsed.end() && it->is_string())
    meta.summary = std::string(core::util::trim(it->get_ref<const std::string&>()));
  return meta;
}

void append_tool_block(std::string& out, const core::chat::ChatMessageRow& message) {
  const auto meta = tool_meta(message.meta_json);
  out += fmt::format("### Tool · {} ({})\n\n", meta.tool, meta.ok ? "ran" : "refused");
  if (!meta.summary.empty()) out += fmt::format("> {}\n\n", meta.summary);
  const auto content = trim_end(message.content);
  if (content.empty()) return;
  for (std::size_t start = 0; start <= content.size();) {
    auto end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    auto line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "    ";
    out += line;
    out += '\n';
    start = end + 1;
  }
  out += '\n';
}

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

// A transcript made a message at a time, so a thread's messages need never be held together.
class TranscriptWriter {
 public:
  static constexpr std::size_t PART_BYTES = 64 * 1024;

  TranscriptWriter(std::string_view title, const TranscriptSink& sink) : m_sink(sink) {
    const auto heading = core::util::trim(title);
    m_text.append("# ").append(heading.empty() ? "Conversation" : heading).append("\n\n");
  }
  void add(const core::chat::ChatMessageRow& message) {
    append_message(m_text, message);
    if (m_text.size() >= PART_BYTES) spill();
  }
  void finish() {
    if (!m_text.empty()) spill();
  }

 private:
  void spill() {
    m_sink(m_text);
    m_text.clear();
  }

  const TranscriptSink& m_sink;
  std::string m_text;
};

std::expected<void, std::string> write_transcript(const core::store::Store& store, const core::chat::ChatThreadRow& thread,
                                                  const TranscriptSink& sink) {
  TranscriptWriter writer(thread.title, sink);
  auto read = core::chat::each_chat_message(store, thread.thread_id,
                                            [&writer](core::chat::ChatMessageRow&& message) { writer.add(message); });
  if (!read) return std::unexpected(read.error().text());
  writer.finish();
  return {};
}

}  // namespace

std::expected<std::vector<ChatMessageView>, std::string> chat_thread_messages(Services& services,
                                                                              const ThreadRequest& request) {
  std::vector<ChatMessageView> views;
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
    const std::string_view role = core::util::trim(row.role);
    if (role == "user") {
      messages.push_back({.role = llm::ChatRole::User, .content = row.content});
    } else if (role == "assistant") {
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

std::string chat_transcript_markdown(std::string_view title, const std::vector<core::chat::ChatMessageRow>& messages) {
  std::string out;
  const TranscriptSink joined = [&out](std::string_view part) { out.append(part); };
  TranscriptWriter writer(title, joined);
  for (const auto& message : messages) writer.add(message);
  writer.finish();
  return out;
}

std::expected<void, std::string> chat_thread_transcript(Services& services, const ThreadRequest& request,
                                                        const TranscriptSink& sink) {
  auto thread = chat::chat_thread_find(services.store, request.thread_id, "there is nothing to export");
  if (!thread) return core::util::propagate(thread);
  return write_transcript(services.store, *thread, sink);
}

// A store failure after the first part leaves the file with what was read up to it; the
// failure is still the answer.
std::expected<std::string, std::string> chat_thread_export(Services& services, const ThreadExportRequest& request) {
  const std::string target(core::util::trim(request.path));
  if (target.empty()) return std::unexpected(std::string("choose where to save the transcript"));
  // The transcript goes to a new file beside the target, renamed over it once whole: a thread
  // whose read fails midway leaves the target as it was, as one that cannot be read at all does.
  std::expected<void, std::string> read;
  bool folder = false;
  const auto produce = [&](const core::os::PartWriter& write) {
    bool writing = true;
    read = chat_thread_transcript(services, {.thread_id = request.thread_id}, [&](std::string_view part) {
      std::error_code error;
      if (writing && !folder && (folder = std::filesystem::is_directory(target, error))) writing = false;
      if (writing) writing = write(part);
    });
    return read && !folder;
  };
  const auto name = std::filesystem::path(target).filename().string();
  auto replaced = core::os::replace_file(target, produce, {.temporary_prefix = fmt::format(".{}.tmp-", name)});
  if (!read) return core::util::propagate(read);
  if (folder) return std::unexpected(fmt::format("{} is a folder — choose a file name", target));
  if (!replaced)
    return std::unexpected(fmt::format("could not write {}: {}", target, core::os::error_text(replaced.error().error)));
  return target;
}

}  // namespace driver::chat_messages
