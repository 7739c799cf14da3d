// The tool loop, one turn:
//
//   ask ──(stream fails, tools offered, HTTP 400/422)──> drop tools, ask again (once a turn)
//    │ └─(stream fails otherwise)──────────────────────> failed
//    ├─(Cancelled, or Stop before tools ran)────────────> cancelled
//    ├─(no tool calls)──────────────────────────────────> final answer
//    ├─(tool calls, no tools offered)───────────────────> failed: nothing was run
//    ├─(tool calls, 8 rounds already run)───────────────> failed: round limit
//    └─(tool calls)──> run_calls ──(Stop before a call or the next ask)──> cancelled
//                          └──> ask
//
// `ask` moves the first two edges, `run_tool_turn` the rest.
#include "agent/loop.h"

#include "agent/execute.h"
#include "core/util/text.h"

#include <fmt/format.h>

namespace agent::loop {
namespace {

using llm::ChatMessage;
using llm::ChatRole;
using llm::client::StreamOutcome;
using llm::client::StreamStop;

bool refuses_declarations(const ToolStreamError& error) {
  return error.status && (*error.status == 400 || *error.status == 422);
}

// One model call, repeated once without tools when the provider refuses the declarations.
// The first refusal's message is never shown.
std::expected<StreamOutcome, std::string> ask(ToolTurnSink& sink, const std::vector<ChatMessage>& conversation,
                                              std::vector<llm::tools::ToolSpec>& tools, ChatStreamOutcome& outcome) {
  auto reply = sink.stream(conversation, tools);
  if (reply) return std::move(*reply);
  if (tools.empty() || !refuses_declarations(reply.error())) return std::unexpected(std::move(reply.error().message));
  tools.clear();
  sink.note_tools_dropped();
  outcome.tools_dropped = true;
  auto repeat = sink.stream(conversation, tools);
  if (!repeat) return std::unexpected(std::move(repeat.error().message));
  return std::move(*repeat);
}

std::string call_names(const std::vector<llm::tools::ToolCall>& calls) {
  std::vector<std::string_view> names;
  for (const auto& call : calls) names.push_back(call.name);
  return fmt::format("{}", fmt::join(names, ", "));
}

// Each tool message follows the round's assistant message, one per call in call order. False
// when Stop came before a call: that call and the ones after it never run.
bool run_calls(host::AgentHost& host, ToolTurnSink& sink, std::vector<ChatMessage>& conversation,
               const std::vector<llm::tools::ToolCall>& calls) {
  for (const auto& call : calls) {
    if (sink.stop_requested()) return false;
    sink.tool_starting(call);
    const ToolOutcome outcome = execute::execute(host, call);
    sink.tool_result(call, outcome);
    sink.activity(ToolActivity::of(call, outcome));
    conversation.push_back(ChatMessage{.role = ChatRole::Tool, .content = outcome.content, .tool_call_id = call.id});
  }
  return !sink.stop_requested();
}

}  // namespace

ToolStreamError ToolStreamError::from(const llm::LlmError& error) {
  if (error.kind == llm::LlmError::Kind::Http) return ToolStreamError{.message = error.message, .status = error.status};
  return ToolStreamError{.message = error.text()};
}

ChatStreamOutcome run_tool_turn(host::AgentHost& host, ToolTurnSink& sink, std::vector<ChatMessage> conversation,
                                std::vector<llm::tools::ToolSpec> tools) {
  ChatStreamOutcome outcome;
  for (;;) {
    auto reply = ask(sink, conversation, tools, outcome);
    if (!reply) {
      outcome.error = std::move(reply.error());
      return outcome;
    }
    outcome.text += reply->text;
    // A Stop that came while the model wrote only tool calls ends the turn as a cancelled call
    // would: its text is kept as stopped, and none of its tools run.
    const bool stopped_before_tools = !reply->tool_calls.empty() && !tools.empty() && sink.stop_requested();
    if (reply->stop == StreamStop::Cancelled || stopped_before_tools) {
      if (!reply->text.empty()) sink.assistant_text(reply->text, AssistantTextKind::Stopped);
      outcome.cancelled = true;
      return outcome;
    }
    if (reply->tool_calls.empty()) {
      sink.assistant_text(reply->text, AssistantTextKind::Final);
      return outcome;
    }
    if (tools.empty()) {
      sink.assistant_text(reply->text, AssistantTextKind::Final);
      outcome.error = fmt::format("the model asked to run {} but this turn declared no tools, so nothing was run",
                                  call_names(reply->tool_calls));
      return outcome;
    }
    if (!core::util::trim(reply->text).empty()) sink.assistant_text(reply->text, AssistantTextKind::ToolRound);
    if (outcome.rounds >= MAX_TOOL_ROUNDS) {
      outcome.error = fmt::format(
          "the model asked for tools in more than {} rounds, so this turn stopped — what it said is above",
          MAX_TOOL_ROUNDS);
      return outcome;
    }
    conversation.push_back(
        ChatMessage{.role = ChatRole::Assistant, .content = reply->text, .tool_calls = reply->tool_calls});
    ++outcome.rounds;
    if (!run_calls(host, sink, conversation, reply->tool_calls)) {
      outcome.cancelled = true;
      return outcome;
    }
  }
}

}  // namespace agent::loop
