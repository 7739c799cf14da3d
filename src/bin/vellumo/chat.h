// `vellumo chat`: one conversation turn from the terminal. The model's text streams to stdout,
// one line per tool call goes to stderr, or the finished turn prints as one JSON object.
#pragma once

#include "driver/chat_stream.h"
#include "driver/services.h"
#include "surface/backend/backends.h"

#include <expected>
#include <string>

namespace commands {
struct Context;
}

namespace chat {

enum class JsonOutput { No, Yes };

// The command; the turn's error text, when it had one, is the command's message after the output.
[[nodiscard]] std::expected<void, std::string> chat(const commands::Context& context);

// The turn with the terminal's host (scope "main", no session report, the invocation's
// backends) and its two callbacks; fails, with nothing asked, when the prompt could not be stored.
[[nodiscard]] std::expected<driver::chat_stream::ChatStreamOutcome, std::string> run_chat(
    driver::Services& services, surface::backend::SurfaceBackends& backends,
    driver::chat_stream::ChatTurnRequest request, JsonOutput json);

}  // namespace chat
