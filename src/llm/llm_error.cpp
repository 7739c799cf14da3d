// Display texts of LlmError.
#include "llm/llm_error.h"

#include <fmt/format.h>

#include <utility>

namespace llm {

// Builds errors by kind and turns them into display text. Each factory stores the bare message,
// and text() adds the kind's prefix on demand, so equality compares unprefixed messages. Only
// http() sets a status; the others leave it 0.
LlmError LlmError::config(std::string message) { return {.kind = Kind::Config, .message = std::move(message)}; }

LlmError LlmError::credential(std::string message) {
  return {.kind = Kind::Credential, .message = std::move(message)};
}

LlmError LlmError::transport(std::string message) {
  return {.kind = Kind::Transport, .message = std::move(message)};
}

LlmError LlmError::http(std::uint16_t status, std::string message) {
  return {.kind = Kind::Http, .message = std::move(message), .status = status};
}

LlmError LlmError::provider(std::string message) {
  return {.kind = Kind::Provider, .message = std::move(message)};
}

std::string LlmError::text() const {
  switch (kind) {
    case Kind::Config: return fmt::format("provider is not configured: {}", message);
    case Kind::Credential: return fmt::format("credential problem: {}", message);
    case Kind::Transport: return fmt::format("could not complete the request: {}", message);
    // For example, http(404, "no such model") reads "the provider refused the request (HTTP 404):
    // no such model".
    case Kind::Http: return fmt::format("the provider refused the request (HTTP {}): {}", status, message);
    case Kind::Provider: return fmt::format("the provider reported an error: {}", message);
  }
  // Reached only when kind holds a value outside the enumerators.
  return message;
}

}  // namespace llm
