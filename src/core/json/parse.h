// Reading JSON that comes from outside — a provider, a file, the command line, a stored row. The
// nesting depth is capped while the text is read: writing or copying a value recurses once per
// level, so a deep enough value would end the program later, far from where it came in.
#pragma once

#include "core/json/view_json.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core::json {

inline constexpr std::size_t MAX_DEPTH = 128;

// Called with every object key as it is read and the depth of its object (1 for the top level).
using KeySeen = std::function<void(std::size_t depth, std::string_view key)>;

// nlohmann's words for a fault, with the token it quotes ("last read: '...'") made UTF-8 and cut
// as every refusal cuts an echoed value: the quote is raw outside bytes, possibly megabytes.
[[nodiscard]] std::string fault_text(std::string_view what, std::string_view last_read);

// The one JSON value of `text` (white space around it is allowed), or the reader's description of
// the fault: nlohmann's own words, "nesting is deeper than 128 levels", or nul_fault's.
[[nodiscard]] std::expected<Sorted, std::string> parse(std::string_view text, const KeySeen& on_key = {});

// nlohmann's lexer takes a NUL byte for the end of its input, so whatever follows one would go
// unread. JSON text holds none (a string writes it \u0000): the fault at the first NUL, if any,
// for every caller that hands text to nlohmann.
[[nodiscard]] std::optional<std::string> nul_fault(std::string_view text);

}  // namespace core::json
