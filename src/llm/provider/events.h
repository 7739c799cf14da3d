// Turns one server-sent event of either dialect into the steps of a reply: text, tool-call
// pieces, a block end or a finish. Stateless: an Anthropic-style tool call is tied together
// only by the index its pieces carry.
#pragma once

#include "llm/dialect.h"
#include "llm/llm_error.h"
#include "llm/provider/text_shape.h"
#include "llm/sse/sse_reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace llm::provider::events {

enum class FinishReason { Stop, ToolCalls, Length, Other };

// Exact and case-sensitive; any text not listed is Other.
[[nodiscard]] FinishReason parse_finish_reason(std::string_view text);

// The opening (or a continuation) of a tool call; empty texts mean the event carried none.
struct ToolCallDelta {
  std::string id = {};
  std::string name = {};
  std::string arguments = {};
  std::uint64_t index = 0;
  bool operator==(const ToolCallDelta&) const = default;
};

struct ArgumentFragment {
  std::uint64_t index = 0;
  std::string text = {};
  bool operator==(const ArgumentFragment&) const = default;
};

struct BlockEnd {
  std::uint64_t index = 0;
  bool operator==(const BlockEnd&) const = default;
};

struct Text {
  std::string text = {};  // never empty
  bool operator==(const Text&) const = default;
};

struct Finish {
  FinishReason reason = FinishReason::Other;
  bool operator==(const Finish&) const = default;
};

using StreamStep = std::variant<ToolCallDelta, ArgumentFragment, BlockEnd, Text, Finish>;

// The steps of one event, in reply order; a Provider error for data that is not JSON or an
// error reported inside the stream. Malformed but parseable events give no steps, never an error.
[[nodiscard]] Result<std::vector<StreamStep>> parse_event(Dialect dialect, const sse::SseEvent& event);
// The same, into `steps` (cleared first), so a reader of many events keeps one vector's storage.
[[nodiscard]] Result<void> parse_event(Dialect dialect, const sse::SseEvent& event, std::vector<StreamStep>& steps);

// The events of one network read, parsed together: simdjson reads every event that is a JSON
// object in one pass over them all, which costs less than a pass for each. Each event's steps
// are what parse_event gives for it; an event the pass does not read exactly as it stands, and
// every event after it, goes through parse_event; so do the events of the first batch. An event
// of the text shape learnt from the reply's events so far is read without a parse. Keeps its
// buffers and the shape from batch to batch, for as long as the dialect stays.
class EventBatch {
 public:
  EventBatch();
  ~EventBatch();
  EventBatch(const EventBatch&) = delete;
  EventBatch& operator=(const EventBatch&) = delete;

  // Starts on `events` (every item an event), which must stay in place while next() is asked.
  void start(Dialect dialect, std::span<const sse::SseItem> events);
  // The steps of the batch's next event, into `steps` (cleared first), as parse_event gives them.
  [[nodiscard]] Result<void> next(std::vector<StreamStep>& steps);

 private:
  struct Pass;
  void learn(const sse::SseEvent& event, const std::vector<StreamStep>& steps);

  std::unique_ptr<Pass> m_pass;  // made at the first pass
  Dialect m_dialect = Dialect::OpenAiCompatible;
  std::span<const sse::SseItem> m_events = {};
  std::vector<std::string_view> m_texts;  // each event's text when it has the shape, else empty
  std::size_t m_next = 0;
  TextShape m_shape;
  bool m_learnt = false;   // the shape takes no more from this batch
  bool m_started = false;  // a batch came before
  bool m_in_step = false;  // the pass has read every event so far as it stands
};

// The same steps read through nlohmann alone: parse_event's fallback, and the yardstick the
// stream benchmark measures it against.
[[nodiscard]] Result<std::vector<StreamStep>> parse_event_full(Dialect dialect, const sse::SseEvent& event);

// The text of an error value met inside a stream: its "message", the value itself when it is a
// string, else a fixed sentence.
[[nodiscard]] std::string error_message(const nlohmann::json& value);

}  // namespace llm::provider::events
