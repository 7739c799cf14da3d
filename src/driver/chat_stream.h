// The one entry to a conversation turn for both programs: wires the tool loop to the store, the
// provider set-up and the streaming client, stores the person's turn, each round's text and each
// tool result with its metadata, and hands streamed text and tool activity to the caller's callbacks.
#pragma once

#include "agent/host.h"
#include "agent/loop.h"
#include "agent/tool_outcome.h"
#include "driver/chat_cancels.h"
#include "driver/services.h"
#include "llm/client/stream_chat.h"
#include "llm/llm.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::chat_stream {

using agent::loop::ChatStreamOutcome;

// Called with each streamed text piece; false stops the stream (the turn ends as cancelled).
using OnDelta = std::function<bool(std::string_view piece)>;
// Called once per executed tool call, after it ran and its result was stored.
using OnActivity = std::function<void(const agent::ToolActivity& activity)>;
// Called just before each tool call runs.
using OnToolStart = std::function<void(const llm::tools::ToolCall& call)>;
// Called once the pieces decoded from one network read have all gone to OnDelta, before the
// model call reads again and as it ends (llm::client::OnBatchEnd).
using OnBatchEnd = llm::client::OnBatchEnd;

enum class ToolsEnabled { No, Yes };

// What a turn is asked: the conversation so far and, when the program has not stored it itself,
// the person's new turn.
struct ChatTurnRequest {
  std::string provider_id = {};               // trimmed before use
  std::optional<std::string> thread_id = {};  // none: nothing is stored
  std::optional<std::string> system = {};     // trimmed; a blank one is not sent
  std::vector<llm::ChatMessage> messages = {};
  // Sent after `messages`; with a thread stored before the model is asked, so it stays when the
  // turn fails. None: `messages` end with the person's turn, stored by its sender (the page).
  std::optional<std::string> prompt = {};
  ToolsEnabled tools = ToolsEnabled::Yes;
  // The request's Stop, read before each model call and each tool call and while a model call
  // waits on the network. Without one only the text callback can stop the turn.
  CancelFlag cancel = {};
};

// What the caller hears of a turn; an empty callback always goes on, or ignores what it is told.
struct TurnCallbacks {
  OnDelta on_delta = {};
  OnActivity on_activity = {};
  OnToolStart on_tool_start = {};
  OnBatchEnd on_batch_end = {};
};

// One turn. Fails as a call only when the person's turn could not be stored: then nothing was
// asked and nothing else stored. Every later failure is the outcome's error. With a thread id
// every round's non-blank text and every tool result is stored too (those storage failures are
// not reported); without one nothing is stored. A cancelled turn keeps what was streamed and stored.
[[nodiscard]] std::expected<ChatStreamOutcome, std::string> chat_stream_tool_turn(Services& services,
                                                                                agent::host::AgentHost& host,
                                                                                ChatTurnRequest request,
                                                                                const TurnCallbacks& callbacks = {});

// The sink of one turn: every model call reads the provider row afresh, so a change made while
// the turn runs applies from the next call on; `model` is only the one read at the start, for metadata.
class DriverTurnSink final : public agent::loop::ToolTurnSink {
 public:
  struct Setup {
    std::string provider_id = {};  // trimmed
    std::string model = {};
    std::optional<std::string> thread_id = {};
    std::optional<std::string> system = {};
    std::chrono::steady_clock::time_point started = {};
  };

  DriverTurnSink(Services& services, Setup setup, TurnCallbacks callbacks, CancelFlag cancel = {});

  [[nodiscard]] std::expected<llm::client::StreamOutcome, agent::loop::ToolStreamError> stream(
      const std::vector<llm::ChatMessage>& messages, const std::vector<llm::tools::ToolSpec>& tools) override;
  void assistant_text(std::string_view text, agent::loop::AssistantTextKind kind) override;
  void tool_result(const llm::tools::ToolCall& call, const agent::ToolOutcome& outcome) override;
  void activity(const agent::ToolActivity& activity) override;
  void tool_starting(const llm::tools::ToolCall& call) override;
  void note_tools_dropped() override { m_tools_dropped = true; }
  // The cancel flag, or a text callback that once asked to stop.
  bool stop_requested() override;

  bool tools_dropped() const { return m_tools_dropped; }

 private:
  Services& m_services;
  Setup m_setup;
  TurnCallbacks m_callbacks;
  CancelFlag m_cancel;
  bool m_stopped_by_text = false;
  bool m_tools_dropped = false;
};

}  // namespace driver::chat_stream
