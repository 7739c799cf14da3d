// Palette tokens given on the command line or standard input, as the JSON object palette_save takes.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace tokens {

// Exactly one JSON value that is an object, returned unchanged; the names and colours are the
// palette operation's to check. Both refusals name --tokens, also for text read from stdin.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_tokens(std::string_view text);

}  // namespace tokens
