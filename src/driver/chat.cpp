/*
 * Runs the chat thread operations between callers and the store: requests are trimmed and checked
 * here, the store does the reading and writing, and its rows become views on the way out. Store
 * errors are flattened to their text. A thread that does not exist is a separate outcome, an empty
 * optional inside a successful result, so most operations test twice: first for failure, then for
 * absence. No state is kept between calls.
 */
#include "driver/chat.h"

#include "core/chat/thread_store.h"
#include "core/util/expected.h"
#include "core/util/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace driver::chat {
namespace {

constexpr std::string_view BLANK_TITLE = "a thread title must not be empty — the sidebar would show a blank row";

// The first free id "chat-{now}-{n}", n counting up from the number of stored threads.
std::expected<std::string, std::string> fresh_thread_id(const core::store::Store& store, std::int64_t now) {
  auto threads = core::chat::chat_threads(store);
  if (!threads) return std::unexpected(threads.error().text());
  // Starting at the count usually hits a free id at once, but not after a deletion. With 3 threads
  // at time 1700000000 the new one is "chat-1700000000-3"; delete an older one and create another
  // at that same time, and the count is 3 again, so the loop moves on to "chat-1700000000-4".
  for (std::uint64_t n = threads->size();; ++n) {
    std::string id = fmt::format("chat-{}-{}", now, n);
    auto taken = core::chat::chat_thread_get(store, id);
    // A failed look-up must end the search: treating it as "free" could hand out an id already in
    // use.
    if (!taken) return std::unexpected(taken.error().text());
    if (!*taken) return id;
  }
}

}  // namespace

// Takes the row by value, so a caller that is done with it can move it in and its strings are not
// copied; search_hit passes a const row and pays for the copy.
ChatThreadView thread_view(core::chat::ChatThreadRow row) {
  return {.thread_id = std::move(row.thread_id), .title = std::move(row.title), .style_id = std::move(row.style_id),
          .system_prompt = std::move(row.system_prompt), .provider_id = std::move(row.provider_id), .pinned = row.pinned,
          .created_at = view_secs(row.created_at), .updated_at = view_secs(row.updated_at)};
}

ChatThreadSearchHit search_hit(const core::chat::ChatThreadSearchRow& row) {
  // Clamped before the narrowing cast, which would otherwise wrap: -1 becomes 0 instead of
  // 4294967295, and 5000000000 becomes 4294967295 instead of 705032704.
  const auto count = row.match_count < 0 ? 0 : std::min<std::int64_t>(row.match_count, std::numeric_limits<std::uint32_t>::max());
  return {.thread = thread_view(row.thread), .snippet = row.snippet, .match_count = static_cast<std::uint32_t>(count)};
}

ChatMessageView message_view(core::chat::ChatMessageRow row) {
  return {.message_id = row.message_id, .seq = row.seq, .role = std::move(row.role), .content = std::move(row.content),
          .meta_json = std::move(row.meta_json), .created_at = view_secs(row.created_at)};
}

std::expected<std::vector<ChatThreadView>, std::string> chat_threads(Services& services) {
  std::vector<ChatThreadView> views;
  // Built on the visiting form below, so both listings share one order and one conversion. If the
  // read fails part way, the views gathered so far are discarded and only the error is returned.
  auto listed = each_chat_thread(services, [&views](ChatThreadView&& view) { views.push_back(std::move(view)); });
  if (!listed) return core::util::propagate(listed);
  return views;
}

std::expected<void, std::string> each_chat_thread(Services& services, const std::function<void(ChatThreadView&&)>& visit) {
  // Each row is moved into its view and on to the visitor. A visitor may therefore have seen some
  // threads before an error is returned.
  auto listed = core::chat::each_chat_thread(services.store,
                                             [&visit](core::chat::ChatThreadRow&& row) { visit(thread_view(std::move(row))); });
  if (!listed) return std::unexpected(listed.error().text());
  return {};
}

std::expected<core::chat::ChatThreadRow, std::string> chat_thread_find(const core::store::Store& store,
                                                                      std::string_view thread_id, std::string_view why) {
  auto found = core::chat::chat_thread_get(store, thread_id);
  if (!found) return std::unexpected(found.error().text());
  if (!*found) return std::unexpected(core::chat::no_chat_thread(thread_id, why));
  // Moves the row out of the optional inside the result; both checks above must have passed, since
  // dereferencing either when empty is undefined.
  return *std::move(*found);
}

std::expected<ChatThreadView, std::string> chat_thread_create(Services& services, const ThreadCreateRequest& request) {
  // One reading of the clock serves both the id and the stored time, so the two agree.
  const auto now = stored_now(services);
  auto id = fresh_thread_id(services.store, now);
  if (!id) return std::unexpected(std::move(id).error());
  const auto trimmed = core::util::trim(request.title);
  auto row = core::chat::chat_thread_create(services.store, *id, trimmed.empty() ? "New chat" : trimmed, now);
  if (!row) return std::unexpected(row.error().text());
  return thread_view(*row);
}

std::expected<ChatThreadView, std::string> chat_thread_pin(Services& services, const ThreadPinRequest& request) {
  auto row = core::chat::chat_thread_pin(services.store, request.thread_id, request.pinned);
  if (!row) return std::unexpected(row.error().text());
  // Absence is an error here because there is no view to return, whereas chat_thread_rename can
  // report it as false.
  if (!*row) return std::unexpected(core::chat::no_chat_thread(request.thread_id, "there is nothing to pin"));
  return thread_view(**row);
}

std::expected<bool, std::string> chat_thread_rename(Services& services, const ThreadRenameRequest& request) {
  const auto trimmed = core::util::trim(request.title);
  // Checked before the store is called, so a blank title changes nothing. Creation differs: there
  // a blank title gets a default.
  if (trimmed.empty()) return std::unexpected(std::string(BLANK_TITLE));
  auto renamed = core::chat::chat_thread_rename(services.store, request.thread_id, trimmed);
  if (!renamed) return std::unexpected(renamed.error().text());
  return *renamed;
}

std::expected<ChatThreadView, std::string> chat_thread_update(Services& services, const ThreadUpdateRequest& request) {
  // A view into the request's own string, valid because the request outlives this call. Absent and
  // blank are kept apart: an absent title travels on as absent, a blank one is refused.
  std::optional<std::string_view> title = request.title;
  if (title) {
    title = core::util::trim(*title);
    if (title->empty()) return std::unexpected(std::string(BLANK_TITLE));
  }
  const std::optional<std::string_view> provider_id = request.provider_id;
  // Apart from the title, the settings go to the store exactly as received. A caller changing only
  // pinned must therefore send the current style_id and system_prompt too, or their empty defaults
  // are what gets passed.
  auto row = core::chat::chat_thread_settings_update(services.store, request.thread_id, title, request.style_id,
                                                      request.system_prompt, provider_id, request.pinned);
  if (!row) return std::unexpected(row.error().text());
  if (!*row)
    return std::unexpected(core::chat::no_chat_thread(request.thread_id, "settings need a conversation to belong to"));
  return thread_view(**row);
}

std::expected<std::vector<ChatThreadSearchHit>, std::string> chat_threads_search(Services& services,
                                                                                 const ThreadSearchRequest& request) {
  auto rows = core::chat::chat_threads_search(services.store, request.query);
  if (!rows) return std::unexpected(rows.error().text());
  std::vector<ChatThreadSearchHit> hits;
  hits.reserve(rows->size());
  // The hits keep the order in which the store returned the rows.
  for (const auto& row : *rows) hits.push_back(search_hit(row));
  return hits;
}

}  // namespace driver::chat
