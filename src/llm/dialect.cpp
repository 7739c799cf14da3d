// Texts of Dialect and AuthKind.
#include "llm/dialect.h"

namespace llm {

// Anything that is not Anthropic gets the "openai-compatible" text, so a dialect added to the enum
// needs its own case here and in parse_dialect, or it would be written under the wrong name.
std::string_view dialect_name(Dialect dialect) {
  return dialect == Dialect::Anthropic ? "anthropic" : "openai-compatible";
}

std::optional<Dialect> parse_dialect(std::string_view text) {
  if (text == "openai-compatible") return Dialect::OpenAiCompatible;
  if (text == "anthropic") return Dialect::Anthropic;
  return std::nullopt;
}

std::string_view auth_kind_name(AuthKind kind) { return kind == AuthKind::OAuth ? "oauth" : "api_key"; }

std::optional<AuthKind> parse_auth_kind(std::string_view text) {
  if (text == "api_key") return AuthKind::ApiKey;
  if (text == "oauth") return AuthKind::OAuth;
  return std::nullopt;
}

}  // namespace llm
