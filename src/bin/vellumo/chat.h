// `vellumo chat`: one conversation turn from the terminal. The model's text streams to stdout,
// one line per tool call goes to stderr, or the finished turn prints as one JSON object.
#pragma once

#include "driver/chat_cancels.h"
#include "driver/chat_stream.h"
#include "driver/services.h"
#include "surface/backend/backends.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace commands {
struct Context;
}

namespace chat {

enum class JsonOutput { No, Yes };

// The command; the turn's error text, when it had one, is the command's message after the output.
[[nodiscard]] std::expected<void, std::string> chat(const commands::Context& context);

struct TurnRequest {
  std::string provider_id = {};
  std::optional<std::string> thread_id = {};  // none: nothing is stored
  std::optional<std::string> system = {};
  std::vector<llm::ChatMessage> messages = {};
  driver::chat_stream::ToolsEnabled tools = driver::chat_stream::ToolsEnabled::Yes;
  JsonOutput json = JsonOutput::No;
  driver::chat_stream::CancelFlag cancel = {};
};

// The turn with the terminal's host (scope "main", no session report, the invocation's
// backends) and its two callbacks.
[[nodiscard]] driver::chat_stream::ChatStreamOutcome run_chat(driver::Services& services,
                                                              surface::backend::SurfaceBackends& backends,
                                                              TurnRequest request);

}  // namespace chat
