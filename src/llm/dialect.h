// The two wire dialects a provider speaks and the two ways a user authenticates with one.
// Their texts are shared by provider rows, catalog entries and credential files.
#pragma once

#include <optional>
#include <string_view>

namespace llm {

enum class Dialect { OpenAiCompatible, Anthropic };

enum class AuthKind { ApiKey, OAuth };

// "openai-compatible" or "anthropic".
[[nodiscard]] std::string_view dialect_name(Dialect dialect);

// The dialect a text names exactly, or none.
[[nodiscard]] std::optional<Dialect> parse_dialect(std::string_view text);

// "api_key" or "oauth".
[[nodiscard]] std::string_view auth_kind_name(AuthKind kind);

// The auth kind a text names exactly, or none.
[[nodiscard]] std::optional<AuthKind> parse_auth_kind(std::string_view text);

}  // namespace llm
