// Text helpers shared by every layer: trimming as users mean it (Unicode white space). The UTF-8
// helpers themselves are utf8.h's.
#pragma once

#include "core/util/utf8.h"

#include <optional>
#include <string>
#include <string_view>

namespace core::util {

// Removes Unicode White_Space code points from both ends of UTF-8 text.
[[nodiscard]] std::string_view trim(std::string_view text);

// One or more ASCII digits and nothing else.
[[nodiscard]] bool all_digits(std::string_view text);

// Trimmed text, or none when nothing is left (blank optional text counts as absent).
[[nodiscard]] std::optional<std::string> trimmed_or_none(std::optional<std::string_view> text);

// At most `max_chars` characters of an offending value, then "…" when it was longer: how a
// refusal quotes outside input, so a 10 MB value never makes a 10 MB message. Paths quote by
// quoted_path instead.
[[nodiscard]] std::string excerpt(std::string_view text, std::size_t max_chars = 200);

// The longest path the system takes; a path up to this long is quoted whole.
inline constexpr std::size_t QUOTED_PATH_MAX_BYTES = 4096;

// A path as a message quotes it: whole up to QUOTED_PATH_MAX_BYTES, else its first and last
// 2,048 bytes around "…", so both where it starts and the name it ends in are kept. Neither cut
// splits a character.
[[nodiscard]] std::string quoted_path(std::string_view path);

// An address as a message may quote it: a password in its user-info becomes "***"
// ("https://user:***@host/…"), and so does a lone user-info after a scheme, which is often a
// token, however many slashes follow the scheme; so does every value of its query and fragment
// ("?access_token=***").
[[nodiscard]] std::string masked_address(std::string_view address);

}  // namespace core::util
