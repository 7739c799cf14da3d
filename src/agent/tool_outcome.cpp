/*
 * Builds outcomes whose content and summary are bounded separately, from the same message for a
 * refusal, and copies the summary and verdict into the activity.
 */
#include "agent/tool_outcome.h"

#include "agent/execute.h"
#include "core/util/text.h"
#include "llm/llm.h"

namespace agent {
namespace {

// A line break, the ellipsis, then the bracketed note: 64 bytes, so the cut keeps 16320.
constexpr std::string_view TRUNCATION_MARKER = "\n… [truncated: the result is larger than the 16384-byte limit]";
// The marker's length is subtracted from the limit below; this stops the build if an edit to the
// text changes its byte count.
static_assert(TRUNCATION_MARKER.size() == 64);

}  // namespace

std::string bounded_content(std::string_view content) {
  if (content.size() <= TOOL_CONTENT_LIMIT) return std::string(content);
  // The prefix may be shorter than 16320 bytes when that position falls inside a multi-byte
  // character.
  std::string cut(core::util::utf8_prefix(content, TOOL_CONTENT_LIMIT - TRUNCATION_MARKER.size()));
  cut += TRUNCATION_MARKER;
  return cut;
}

ToolOutcome ToolOutcome::success(std::string_view content, std::string_view summary) {
  return ToolOutcome{
      .content = bounded_content(content), .summary = execute::one_line(summary, TOOL_SUMMARY_LIMIT), .ok = true};
}

ToolOutcome ToolOutcome::refused(std::string_view message) {
  return ToolOutcome{
      .content = bounded_content(message), .summary = execute::one_line(message, TOOL_SUMMARY_LIMIT), .ok = false};
}

ToolActivity ToolActivity::of(const llm::tools::ToolCall& call, const ToolOutcome& outcome) {
  return ToolActivity{.tool = call.name, .call_id = call.id, .summary = outcome.summary, .ok = outcome.ok};
}

}  // namespace agent
