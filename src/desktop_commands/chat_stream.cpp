/*
 * Validates a chat request on the calling thread, then runs its turn on a worker that reports
 * through shell events. The request's turns are read from JSON, their roles parsed and the thread
 * looked up before a cancel flag is registered, so a refused request leaves no flag behind. The
 * worker owns its input and shares the store, shell and core state by handle. The flag links both
 * sides: the cancel command goes through the same registry, the running turn watches the flag, and
 * the entry is finished when the worker ends or fails to start.
 */
#include "desktop_commands/chat_stream.h"

#include "agent/tool_catalogue.h"
#include "core/util/expected.h"
#include "core/util/text.h"
#include "desktop_commands/services.h"
#include "desktop_commands/worker.h"
#include "driver/agent_host.h"
#include "driver/chat.h"
#include "driver/chat_stream.h"
#include "driver/surfaces.h"

#include <fmt/format.h>

namespace desktop_commands::chat_stream {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Nothing is converted to text: the number 5 is refused with "invalid type: integer `5`, expected
// a string".
Read<std::string> turn_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(fmt::format("invalid type: {}, expected a string", unexpected_value(value)));
}

// Errors carry only the reason; read_turns adds the argument key and command name around them.
Read<ChatMessageInput> read_turn(const json& turn) {
  if (turn.is_array()) {
    if (turn.size() != 2) return std::unexpected(fmt::format("invalid length {}, expected a role and a content", turn.size()));
    auto role = turn_text(turn[0]);
    if (!role) return core::util::propagate(role);
    auto content = turn_text(turn[1]);
    if (!content) return core::util::propagate(content);
    return ChatMessageInput{.role = *role, .content = *content};
  }
  if (!turn.is_object())
    return std::unexpected(fmt::format("invalid type: {}, expected a chat turn: an object or a [role, content] pair",
                                       unexpected_value(turn)));
  // The parser keeps the first value of a repeated key, so without this check a turn with two
  // roles would silently be read with the first one.
  if (auto repeated = repeated_key(turn)) return std::unexpected(fmt::format("duplicate field `{}`", *repeated));
  ChatMessageInput input;
  // Role is looked up before content, so a turn lacking both is refused for its role. Other keys
  // are ignored.
  for (auto [key, into] : {std::pair{"role", &input.role}, std::pair{"content", &input.content}}) {
    const auto found = turn.find(key);
    if (found == turn.end()) return std::unexpected(fmt::format("missing field `{}`", key));
    auto text = turn_text(*found);
    if (!text) return core::util::propagate(text);
    *into = std::move(*text);
  }
  return input;
}

// The four role words, after trimming and lowering ASCII letters.
std::optional<llm::ChatRole> chat_role(std::string_view role) {
  // For example " User " becomes "user" before parsing. Only A to Z are lowered, so the result
  // does not depend on the locale.
  std::string word(core::util::trim(role));
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return llm::parse_role(word);
}

// Holds values and shared handles rather than references to the request or context, because the
// worker runs on after the command has returned.
struct WorkerInput {
  StoreHandle store;
  llm::credentials::CredentialStore credentials;
  std::string request_id;  // as sent
  std::string thread_id;   // trimmed, also the turn's
  driver::chat_stream::ChatTurnRequest turn;
  SessionReport session;
  ::surface::backend::BackendScope scope;
  std::shared_ptr<Shell> shell;
  std::shared_ptr<CoreState> core;
};

ordered_json event_head(const WorkerInput& input) {
  ordered_json payload = ordered_json::object();
  payload["request_id"] = input.request_id;
  payload["thread_id"] = input.thread_id;
  return payload;
}

using agent::changes_surfaces;

void chat_stream_worker(WorkerInput input) {
  // Taken before input.turn is moved into the call below; on_delta still reads the flag during the
  // turn.
  const driver::chat_stream::CancelFlag cancel = input.turn.cancel;
  const driver::DataPaths paths = desktop_paths(*input.store);
  driver::Services services{
      .store = *input.store, .credentials = input.credentials, .clock = driver::system_clock(), .paths = paths};
  driver::agent_host::HostContext host(services, {.surfaces_dir = driver::surface::default_surfaces_dir(paths),
                                                  .scope = input.scope,
                                                  .session = input.session,
                                                  .backends = &input.core->backends(),
                                                  .stop = cancel});
  // Incremented before use, so the first delta carries 1, and numbering restarts with each
  // request.
  std::uint32_t seq = 0;  // this worker's alone
  const auto on_delta = [&](std::string_view piece) {
    ordered_json payload = event_head(input);
    payload["seq"] = ++seq;
    payload["text"] = std::string(piece);
    input.shell->emit_all("chat://delta", payload);
    return !cancel->load();  // the piece that met a raised flag has still been sent
  };
  // The page hears of the tool's result first; the surfaces event follows only for a successful
  // call to a surface-changing tool, so a failed call triggers no reload.
  const auto on_activity = [&](const agent::ToolActivity& activity) {
    ordered_json payload = event_head(input);
    payload["tool"] = activity.tool;
    payload["call_id"] = activity.call_id;
    payload["ok"] = activity.ok;
    payload["summary"] = activity.summary;
    input.shell->emit_all("chat://tool", payload);
    if (activity.ok && changes_surfaces(activity.tool)) input.shell->emit_all("surfaces://changed", nullptr);
  };
  // Says which tool the turn waits for, so a Stop pressed while it runs can be shown as waiting on it.
  const auto on_tool_start = [&](const llm::tools::ToolCall& call) {
    ordered_json payload = event_head(input);
    payload["tool"] = call.name;
    payload["call_id"] = call.id;
    input.shell->emit_all("chat://tool-started", payload);
  };
  // The flag goes to the turn as well as to the deltas: a Stop during a tool call must end that
  // call's build and keep the next model call from starting, and no delta comes in between.
  // The page stored the person's turn itself, so the call has nothing to store first and cannot fail.
  auto turn = driver::chat_stream::chat_stream_tool_turn(
      services, host, std::move(input.turn),
      {.on_delta = on_delta, .on_activity = on_activity, .on_tool_start = on_tool_start});
  const auto outcome = turn ? *std::move(turn) : driver::chat_stream::ChatStreamOutcome{.error = std::move(turn).error()};
  ordered_json closing = event_head(input);
  // Cancellation outranks an error: a cancelled turn closes with the text it has, even if an error
  // was also recorded. The event name below is chosen by the same tests, so change both together.
  if (outcome.cancelled || !outcome.error) closing["text"] = outcome.text;
  else closing["message"] = *outcome.error;
  input.shell->emit_all(outcome.cancelled ? "chat://cancelled" : !outcome.error ? "chat://done" : "chat://failed", closing);
  // Uses the id as sent, the same string flag_for was given; the trimmed form could miss the
  // entry.
  input.core->chat_cancels().finish(input.request_id);
}

}  // namespace

// The first bad turn refuses the whole list: [["user"]] gives "invalid length 1, expected a role
// and a content" inside the framed refusal. An empty array passes here and is refused by
// llm_chat_stream.
Read<std::vector<ChatMessageInput>> read_turns(const ArgReader& args, std::string_view key) {
  auto value = args.required(key);
  if (!value) return core::util::propagate(value);
  if (!(*value)->is_array())
    return std::unexpected(
        args.invalid(key, fmt::format("invalid type: {}, expected a sequence", unexpected_value(**value))));
  std::vector<ChatMessageInput> turns;
  for (const auto& turn : **value) {
    auto read = read_turn(turn);
    if (!read) return std::unexpected(args.invalid(key, read.error()));
    turns.push_back(std::move(*read));
  }
  return turns;
}

Answer llm_chat_stream(CommandContext& context, const ChatStreamRequest& request) {
  if (core::util::trim(request.request_id).empty())
    return std::unexpected(std::string("request_id must not be empty — events could not be attributed"));
  auto store = context.store();
  if (!store) return core::util::propagate(store);
  auto credentials = driver::paths::open_credential_store();
  if (!credentials) return core::util::propagate(credentials);
  // The thread id is used trimmed from here on, while request_id is trimmed only for the emptiness
  // check and otherwise kept as sent, so events carry the page's own id.
  const std::string thread(core::util::trim(request.thread_id));
  auto found = driver::chat::chat_thread_find(**store, thread, "the reply would have nowhere to live");
  if (!found) return core::util::propagate(found);
  std::vector<llm::ChatMessage> messages;
  for (const auto& turn : request.messages) {
    const auto role = chat_role(turn.role);
    // One unknown role refuses the request, quoting the role as the page wrote it.
    if (!role) return std::unexpected(fmt::format("unknown chat role '{}' (expected system | user | assistant)", turn.role));
    messages.push_back({.role = *role, .content = turn.content});
  }
  if (messages.empty()) return std::unexpected(std::string("a chat request needs at least one turn"));

  // Registered before the worker starts, so a cancel sent right after this command answers already
  // has a flag to raise.
  auto cancel = context.core->chat_cancels().flag_for(request.request_id);
  // The session report is copied now, so one arriving later does not alter this turn; with none
  // yet, an empty report is used.
  WorkerInput input{.store = *store, .credentials = std::move(*credentials), .request_id = request.request_id,
                    .thread_id = thread,
                    .turn = {.provider_id = request.provider_id, .thread_id = thread, .system = request.system,
                             .messages = std::move(messages), .cancel = cancel},
                    .session = context.core->session_snapshot().value_or(SessionReport{}),
                    .scope = ::surface::backend::BackendScope::make(context.window_label),
                    .shell = context.shell, .core = context.core};
  auto started = start_worker([input = std::move(input)]() mutable { chat_stream_worker(std::move(input)); });
  // No worker means nobody else will finish the entry, so it is removed here.
  if (!started) {
    context.core->chat_cancels().finish(request.request_id);
    return std::unexpected(fmt::format("the chat request could not start: {}", started.error()));
  }
  // Null says only that the turn has started; its text and its outcome arrive as events.
  return ordered_json(nullptr);
}

// The id is passed on untrimmed, to match the form llm_chat_stream registered.
Answer llm_chat_cancel(CommandContext& context, const ChatCancelRequest& request) {
  if (core::util::trim(request.request_id).empty())
    return std::unexpected(std::string("request_id must not be empty — there is nothing to stop"));
  return ordered_json(context.core->chat_cancels().cancel(request.request_id));
}

}  // namespace desktop_commands::chat_stream
