// Folds the tool-call pieces of one reply into whole ToolCall records, keyed by the index the
// provider gave each call, so pieces of several calls may interleave in any order.
#pragma once

#include "llm/provider/events.h"
#include "llm/tools/tool_call.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace llm::provider {

class ToolCallBuilder {
 public:
  // Tool-call deltas and argument fragments change the builder; other steps are ignored.
  void apply(const provider::events::StreamStep& step);

  // The calls in ascending index order; nameless calls are dropped, a missing id becomes
  // "call_{index}" and blank arguments "{}".
  [[nodiscard]] std::vector<tools::ToolCall> finish() &&;

 private:
  struct Slot {
    std::string id = {};
    std::string name = {};
    std::string arguments = {};
  };
  std::map<std::uint64_t, Slot> m_slots = {};
};

}  // namespace llm::provider
