// Integers wider than 64 bits in an event's JSON. JSON sets no limit on an integer; the event
// parser's reader stores none wider than 64 bits and refuses the whole event, so such integers
// are handed to it as the floats every other reader of the system makes of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace llm::provider::events {

// The text with ".0" after each integer beyond 64 bits (above 2^64 - 1 or below -2^63) outside a
// string; none when there is no such integer. Text that is not JSON is read as far as it goes:
// what the reader refused before, it refuses again.
[[nodiscard]] std::optional<std::string> with_wide_integers_as_floats(std::string_view json);

}  // namespace llm::provider::events
