/*
 * Turns a message's text into a PageMessage, or into nothing when its shape, token or name is
 * wrong. The token is compared before anything is handed on, and the arguments are passed along
 * unjudged for the command's own reader.
 */
#include "desktop_commands/page_message.h"

#include "desktop_commands/args.h"

#include <sodium.h>

namespace desktop_commands {
namespace {

using nlohmann::json;

const std::string* text_at(const json& body, std::string_view key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// In constant time, so a frame cannot learn the token a byte at a time.
bool same_token(const std::string& sent, std::string_view token) {
  return sent.size() == token.size() && sodium_memcmp(sent.data(), token.data(), sent.size()) == 0;
}

}  // namespace

std::optional<PageMessage> read_page_message(std::string_view text, std::string_view token,
                                             std::string_view name_key) {
  // Not const, so that `args` can be moved out below instead of copied.
  json body = read_message_prefix(text);
  if (!body.is_object() || repeated_key(body)) return std::nullopt;
  const std::string* sent = text_at(body, "token");
  const std::string* name = text_at(body, name_key);
  if (!sent || !same_token(*sent, token) || !name) return std::nullopt;
  const auto args = body.find("args");
  const auto newest = body.find("newest");
  // Missing `args` become an empty object. A `newest` that is negative, fractional or text counts
  // as not asked for and does not refuse the message.
  return PageMessage{.name = *name,
                     .args = args == body.end() ? json::object() : std::move(*args),
                     .newest_call = newest != body.end() && newest->is_number_unsigned()
                                        ? std::optional(newest->get<std::uint64_t>())
                                        : std::nullopt};
}

}  // namespace desktop_commands
