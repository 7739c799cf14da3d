#include "tokens.h"

#include <fmt/format.h>

namespace tokens {

std::expected<nlohmann::json, std::string> parse_tokens(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(
        fmt::format("--tokens is not valid JSON: {} — pass an object like '{{\"accent\":\"#c77d4c\"}}'", e.what()));
  }
  if (!value.is_object()) return std::unexpected(std::string("--tokens must be a JSON object of token → #rrggbb"));
  return value;
}

}  // namespace tokens
