// The one entry to a conversation turn for both programs: wires the tool loop to the store, the
// provider set-up and the streaming client, stores each round's text and each tool result with
// its metadata, and hands streamed text and tool activity to the caller's two callbacks.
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

// One turn. Never fails as a call: every failure is the outcome's error. With a thread id every
// round's non-blank text and every tool result is stored (storage failures are not reported);
// without one nothing is stored. `cancel` is the request's Stop, read before each model call and
// each tool call and while a model call waits on the network; the turn then ends cancelled and
// keeps what was streamed and stored. Without one only `on_delta` can stop the turn.
[[nodiscard]] ChatStreamOutcome chat_stream_tool_turn(Services& services, std::string_view provider_id,
                                                      std::optional<std::string> thread_id,
                                                      std::optional<std::string> system,
                                                      std::vector<llm::ChatMessage> messages,
                                                      agent::host::AgentHost& host, ToolsEnabled tools,
                                                      const OnDelta& on_delta, const OnActivity& on_activity,
                                                      CancelFlag cancel = {}, const OnToolStart& on_tool_start = {},
                                                      const OnBatchEnd& on_batch_end = {});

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

  // An empty callback is taken as one that always goes on (or ignores the activity).
  DriverTurnSink(Services& services, Setup setup, OnDelta on_delta, OnActivity on_activity, CancelFlag cancel = {},
                 OnToolStart on_tool_start = {}, OnBatchEnd on_batch_end = {});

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
  OnDelta m_on_delta;
  OnActivity m_on_activity;
  CancelFlag m_cancel;
  OnToolStart m_on_tool_start;
  OnBatchEnd m_on_batch_end;
  bool m_stopped_by_text = false;
  bool m_tools_dropped = false;
};

}  // namespace driver::chat_stream
