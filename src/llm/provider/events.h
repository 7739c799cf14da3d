// Turns one server-sent event of either dialect into the steps of a reply: text, tool-call
// pieces, a block end or a finish. Stateless: an Anthropic-style tool call is tied together
// only by the index its pieces carry.
#pragma once

#include "llm/dialect.h"
#include "llm/llm_error.h"
#include "llm/sse/sse_reader.h"

#include <cstdint>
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

}  // namespace llm::provider::events
