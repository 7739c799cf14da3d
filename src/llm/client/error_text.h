// The message of a provider's HTTP error reply, read one way for chat calls and model lists alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace llm::client {

// The first string among "error"."message", "message" and "error" of a JSON body when it is not
// blank, else the first 500 characters of the trimmed body, else a sentence naming the status.
[[nodiscard]] std::string error_text(std::string_view body, std::uint16_t status);

}  // namespace llm::client
