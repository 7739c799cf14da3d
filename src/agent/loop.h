// One conversation turn: ask the model, run the tools it asks for, ask again, until it answers
// without tools, the turn is cancelled, a model call fails or eight tool rounds have run. The
// loop never touches the store, providers or the user interface: all of that is the sink's.
#pragma once

#include "agent/host.h"
#include "agent/tool_outcome.h"
#include "llm/client/stream_chat.h"
#include "llm/llm.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent::loop {

inline constexpr std::uint64_t MAX_TOOL_ROUNDS = 8;

struct ChatStreamOutcome {
  std::string text = {};                  // every round's text, in order, no separator
  std::optional<std::string> error = {};  // present exactly when the turn failed
  std::uint64_t rounds = 0;               // tool rounds run, 0 to 8
  bool cancelled = false;                 // never together with an error
  bool tools_dropped = false;             // the provider refused the declarations; the turn went on without
};

struct ToolStreamError {
  std::string message = {};
  std::optional<std::uint16_t> status = {};

  // An HTTP refusal keeps its bare message and status; every other kind its display text.
  [[nodiscard]] static ToolStreamError from(const llm::LlmError& error);
};

enum class AssistantTextKind {
  ToolRound,  // written in a round whose tools are about to run
  Final,      // the closing text of the turn
  Stopped,    // the partial text of a cancelled round
};

// What the loop asks of its caller, in the order a round uses it. Only `stream` can fail; what
// goes wrong in the others stays inside the sink and does not change the turn.
// `stop_requested` is the person's Stop: asked before each model call and each tool call, so a
// model that streams only tool calls is stopped too, not only one that writes text.
class ToolTurnSink {
 public:
  virtual ~ToolTurnSink() = default;
  // One streamed model call. The sink hands text on as it arrives and is the party that cancels.
  [[nodiscard]] virtual std::expected<llm::client::StreamOutcome, ToolStreamError> stream(
      const std::vector<llm::ChatMessage>& messages, const std::vector<llm::tools::ToolSpec>& tools) = 0;
  virtual void assistant_text(std::string_view text, AssistantTextKind kind) = 0;  // may be empty with Final
  virtual void tool_result(const llm::tools::ToolCall& call, const ToolOutcome& outcome) = 0;
  virtual void activity(const ToolActivity& activity) = 0;
  // Just before a call runs, so a caller can say what the turn waits for while it runs.
  virtual void tool_starting(const llm::tools::ToolCall&) {}
  virtual void note_tools_dropped() = 0;  // once, just before the call is repeated without tools
  [[nodiscard]] virtual bool stop_requested() = 0;
};

// Never fails as a call: every failure is the outcome's error.
[[nodiscard]] ChatStreamOutcome run_tool_turn(host::AgentHost& host, ToolTurnSink& sink, std::vector<llm::ChatMessage> messages,
                                std::vector<llm::tools::ToolSpec> tools);

}  // namespace agent::loop
