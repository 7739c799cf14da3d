// The result of one tool call (`ToolOutcome`) and what the user is told about it (`ToolActivity`).
// The outcome's constructors enforce the bounds: content at most 16384 bytes, summary one line of
// at most 200 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace llm::tools {
struct ToolCall;
}

namespace agent {

inline constexpr std::size_t TOOL_CONTENT_LIMIT = 16384;
inline constexpr std::size_t TOOL_SUMMARY_LIMIT = 200;

struct ToolOutcome {
  std::string content = {};  // the tool message handed back to the model
  std::string summary = {};  // one line for the user and the message metadata
  bool ok = false;

  // An answer of the host: content bounded, summary passed through one_line.
  [[nodiscard]] static ToolOutcome success(std::string_view content, std::string_view summary);
  // A refusal: the message is both the content (bounded) and, as one line, the summary.
  [[nodiscard]] static ToolOutcome refused(std::string_view message);
};

struct ToolActivity {
  std::string tool = {};
  std::string call_id = {};
  std::string summary = {};
  bool ok = false;

  [[nodiscard]] static ToolActivity of(const llm::tools::ToolCall& call, const ToolOutcome& outcome);
};

// Content of at most the limit stays whole; longer content is cut on a character boundary and
// ends with a marker, so the result never exceeds TOOL_CONTENT_LIMIT bytes.
[[nodiscard]] std::string bounded_content(std::string_view content);

}  // namespace agent
