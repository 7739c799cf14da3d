/*
 * Parses first and checks the type second, so broken JSON and a valid array or number get
 * different refusals; an empty object is accepted.
 */
#include "tokens.h"

#include "core/json/parse.h"

#include <fmt/format.h>

namespace tokens {

std::expected<nlohmann::json, std::string> parse_tokens(std::string_view text) {
  auto value = core::json::parse(text);
  if (!value) {
    return std::unexpected(
        fmt::format("--tokens is not valid JSON: {} — pass an object like '{{\"accent\":\"#c77d4c\"}}'", value.error()));
  }
  if (!value->is_object()) return std::unexpected(std::string("--tokens must be a JSON object of token → #rrggbb"));
  return std::move(*value);
}

}  // namespace tokens
