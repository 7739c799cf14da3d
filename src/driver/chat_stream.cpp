/*
 * Carries one conversation turn from request to outcome. chat_stream_tool_turn stores the new
 * prompt, builds a DriverTurnSink and passes it to agent::loop::run_tool_turn, which works through
 * it for model calls, storage and notices. Each stream call looks up the provider, dialect and
 * credential again and builds a fresh request. Texts and tool results are stored through
 * driver::chat_messages, with metadata its history and transcript read later. The shared cancel
 * flag and a refusing text callback meet in stop_requested.
 */
#include "driver/chat_stream.h"

#include "agent/tool_catalogue.h"
#include "core/json/view_json.h"
#include "core/util/expected.h"
#include "core/util/log.h"
#include "core/util/text.h"
#include "driver/chat_messages.h"
#include "driver/providers.h"
#include "driver/llm_models.h"
#include "llm/client/stream_chat.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace driver::chat_stream {
namespace {

using agent::loop::AssistantTextKind;
using agent::loop::ToolStreamError;

ToolStreamError setup_failure(std::string message) { return ToolStreamError{.message = std::move(message)}; }

// Measured on the steady clock, so setting the system time during a turn cannot make the result
// negative or jump. The cast cuts off fractions: 1999.9 ms gives 1999.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  const auto elapsed = std::chrono::steady_clock::now() - started;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The model of the row when the turn starts, for metadata only; a failed read is reported by the
// first model call instead.
std::string model_at_start(const core::store::Store& store, std::string_view provider_id) {
  auto row = driver::providers::find_provider(store, provider_id);
  // Two tests are needed: the read can fail, and a read that succeeds can find no row. Both give
  // an empty name.
  return row && *row ? (*row)->model : std::string();
}

void note_unstored(const std::expected<driver::chat::ChatMessageView, std::string>& appended) {
  if (!appended) core::util::log_warning(fmt::format("a message of the turn was not stored: {}", appended.error()));
}

}  // namespace

DriverTurnSink::DriverTurnSink(Services& services, Setup setup, TurnCallbacks callbacks, CancelFlag cancel)
    : m_services(services), m_setup(std::move(setup)), m_callbacks(std::move(callbacks)), m_cancel(std::move(cancel)) {
  if (!m_callbacks.on_delta) m_callbacks.on_delta = [](std::string_view) { return true; };
}

// The cancel flag may be null, in which case only the text callback can stop the turn. The flag is
// atomic because ChatCancels shares it with whoever raises it.
bool DriverTurnSink::stop_requested() { return m_stopped_by_text || (m_cancel && m_cancel->load()); }

// Everything up to stream_chat is preparation, and each step that fails returns a setup failure
// before the provider is asked. The provider reference points into row, so row must stay alive
// until the config has been built.
std::expected<llm::client::StreamOutcome, ToolStreamError> DriverTurnSink::stream(
    const std::vector<llm::ChatMessage>& messages, const std::vector<llm::tools::ToolSpec>& tools) {
  auto row = driver::providers::find_provider(m_services.store, m_setup.provider_id);
  if (!row) return std::unexpected(setup_failure(std::move(row.error())));
  if (!*row)
    return std::unexpected(setup_failure(fmt::format("provider '{}' is not configured", core::util::excerpt(m_setup.provider_id))));
  const auto& provider = **row;
  auto dialect = driver::llm_models::provider_dialect(provider);
  if (!dialect) return std::unexpected(setup_failure(std::move(dialect.error())));
  const auto entry = driver::providers::descriptor_for_row(provider);
  auto credential = driver::llm_models::resolve_credential(m_services.credentials, provider, entry, m_services.clock);
  if (!credential) return std::unexpected(setup_failure(std::move(credential.error())));

  llm::provider::ProviderConfig config{.base_url = provider.base_url, .model = provider.model, .dialect = *dialect};
  // Messages and tools are copied: the request is moved into the client below, while the caller's
  // lists are const and stay intact for it.
  llm::ChatRequest request{.messages = messages, .tools = tools};
  // The request is new on each call, so the system text has to be added each time. This comes
  // before the UTF-8 check, which takes the finished request.
  if (m_setup.system) {
    const std::string_view system = core::util::trim(*m_setup.system);
    if (!system.empty()) request = std::move(request).with_system(std::string(system));
  }
  // Text that is not UTF-8 cannot be written as a request body; say where it is, in our words.
  if (auto part = llm::non_utf8_part(request)) {
    return std::unexpected(setup_failure(
        fmt::format("{} is not UTF-8 text — send it as UTF-8; nothing was sent to the provider", *part)));
  }
  // A refusal is kept in a member, not just returned, so it outlasts this model call: nothing here
  // resets it, and stop_requested stays true for the rest of the turn.
  const auto on_text = [this](std::string_view piece) {
    if (!m_callbacks.on_delta(piece)) m_stopped_by_text = true;
    return !m_stopped_by_text;
  };
  auto reply = llm::client::stream_chat(std::move(config), std::move(*credential), std::move(request), on_text, {},
                                        [this] { return stop_requested(); }, m_callbacks.on_batch_end);
  if (!reply) return std::unexpected(ToolStreamError::from(reply.error()));
  return std::move(*reply);
}

void DriverTurnSink::assistant_text(std::string_view text, AssistantTextKind kind) {
  if (text.empty() || !m_setup.thread_id) return;
  // Time runs from the start of the turn, not of the round. At most one of stopped and tool_round
  // is true, as both come from the one kind. chat_history_messages looks for tool_round under this
  // name to leave out intermediate texts, so the key must match there.
  const nlohmann::json meta = {
      {"elapsed_ms", elapsed_ms(m_setup.started)},
      {"model", m_setup.model},
      {"provider_id", m_setup.provider_id},
      {"stopped", kind == AssistantTextKind::Stopped},
      {"tool_round", kind == AssistantTextKind::ToolRound},
  };
  // A refused append (blank text, a thread deleted meanwhile) must not end the turn.
  note_unstored(driver::chat_messages::chat_message_append_with_meta(
      m_services, {.thread_id = *m_setup.thread_id, .role = "assistant", .content = std::string(text),
                   .meta_json = core::json::compact(meta)}));
}

void DriverTurnSink::tool_result(const llm::tools::ToolCall& call, const agent::ToolOutcome& outcome) {
  if (!m_setup.thread_id) return;
  // The transcript's tool_meta reads ok, summary and tool by these names. If a key were renamed
  // only here, the transcript would show its default for that field without an error.
  const nlohmann::json meta = {
      {"call_id", call.id}, {"ok", outcome.ok}, {"summary", outcome.summary}, {"tool", call.name}};
  note_unstored(driver::chat_messages::chat_message_append_with_meta(
      m_services, {.thread_id = *m_setup.thread_id, .role = "tool", .content = outcome.content,
                   .meta_json = core::json::compact(meta)}));
}

void DriverTurnSink::activity(const agent::ToolActivity& activity) {
  if (m_callbacks.on_activity) m_callbacks.on_activity(activity);
}

void DriverTurnSink::tool_starting(const llm::tools::ToolCall& call) {
  if (m_callbacks.on_tool_start) m_callbacks.on_tool_start(call);
}

std::expected<ChatStreamOutcome, std::string> chat_stream_tool_turn(Services& services, agent::host::AgentHost& host,
                                                                  ChatTurnRequest request, const TurnCallbacks& callbacks) {
  if (request.prompt) {
    if (request.thread_id) {
      // Stored before anything else so that a failure can end the call with no model asked. It
      // must also come before the prompt and the thread id are moved out of the request further
      // down.
      auto stored = driver::chat_messages::chat_message_append(
          services, {.thread_id = *request.thread_id, .role = "user", .content = *request.prompt});
      if (!stored) return core::util::propagate(stored);
    }
    request.messages.push_back({.role = llm::ChatRole::User, .content = *std::move(request.prompt)});
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string id(core::util::trim(request.provider_id));
  // The id is trimmed once, so the model lookup here and the lookups in stream use the same text.
  // The callbacks are copied into the sink, which leaves the caller's set unchanged.
  DriverTurnSink sink(services,
                      DriverTurnSink::Setup{.provider_id = id,
                                            .model = model_at_start(services.store, id),
                                            .thread_id = std::move(request.thread_id),
                                            .system = std::move(request.system),
                                            .started = started},
                      callbacks, std::move(request.cancel));
  // With tools off the list is empty, and the turn still goes through the same loop.
  auto offered = request.tools == ToolsEnabled::Yes ? agent::tool_specs() : std::vector<llm::tools::ToolSpec>{};
  ChatStreamOutcome outcome = agent::loop::run_tool_turn(host, sink, std::move(request.messages), std::move(offered));
  // Dropped tools can be noted in the loop's outcome or in the sink; either one is enough to
  // report them.
  outcome.tools_dropped = outcome.tools_dropped || sink.tools_dropped();
  return outcome;
}

}  // namespace driver::chat_stream
