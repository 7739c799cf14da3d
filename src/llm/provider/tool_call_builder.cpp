// Tool-call assembly.
#include "llm/provider/tool_call_builder.h"

#include "core/util/text.h"

#include <fmt/format.h>

#include <type_traits>

namespace llm::provider {

namespace events = llm::provider::events;

void ToolCallBuilder::apply(const events::StreamStep& step) {
  if (const auto* delta = std::get_if<events::ToolCallDelta>(&step)) {
    Slot& slot = m_slots[delta->index];
    // An empty id or name leaves what an earlier delta set, and a non-empty one replaces it.
    // Arguments are appended instead, so {"a" followed by :1} becomes {"a":1}.
    if (!delta->id.empty()) slot.id = delta->id;
    if (!delta->name.empty()) slot.name = delta->name;
    slot.arguments += delta->arguments;
  } else if (const auto* fragment = std::get_if<events::ArgumentFragment>(&step)) {
    // Indexing opens the slot when no delta has done so yet, so text that arrives before its
    // call's name is kept.
    m_slots[fragment->index].arguments += fragment->text;
  }
}

std::vector<tools::ToolCall> ToolCallBuilder::finish() && {
  std::vector<tools::ToolCall> calls;
  for (auto& [index, slot] : m_slots) {
    // Argument pieces without a name cannot be dispatched to any tool.
    if (slot.name.empty()) continue;
    // A view into the slot's own string, so that string must stay unmoved until its copy is made
    // below.
    const std::string_view arguments = core::util::trim(slot.arguments);
    calls.push_back({
        .id = slot.id.empty() ? fmt::format("call_{}", index) : std::move(slot.id),
        .name = std::move(slot.name),
        .arguments = arguments.empty() ? std::string("{}") : std::string(arguments),
    });
  }
  m_slots.clear();
  return calls;
}

}  // namespace llm::provider
