// Only the first of the three places that holds a string is looked at: a blank message there
// means the body itself is shown, not a later place.
#include "llm/client/error_text.h"

#include "core/json/parse.h"
#include "core/util/text.h"

#include <fmt/format.h>

#include <optional>

namespace llm::client {
namespace {

constexpr std::size_t ERROR_TEXT_CHARS = 500;

std::optional<std::string> message_in(std::string_view body) {
  const auto document = core::json::parse(body);
  if (!document || !document->is_object()) return std::nullopt;
  if (const auto error = document->find("error"); error != document->end() && error->is_object()) {
    if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
      return message->get<std::string>();
    }
  }
  for (const char* key : {"message", "error"}) {
    if (const auto member = document->find(key); member != document->end() && member->is_string()) {
      return member->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace

std::string error_text(std::string_view body, std::uint16_t status) {
  const std::string_view trimmed = core::util::trim(body);
  if (trimmed.empty()) return fmt::format("the provider answered HTTP {} with no explanation", status);
  if (auto message = message_in(trimmed); message && !core::util::trim(*message).empty()) return std::move(*message);
  return std::string(core::util::utf8_first_chars(trimmed, ERROR_TEXT_CHARS));
}

}  // namespace llm::client
