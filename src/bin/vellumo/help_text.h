// The text that `vellumo`, `vellumo help` and `--help` print.
#pragma once

#include <string_view>

namespace help {

// The whole screen, ending with one line feed.
[[nodiscard]] std::string_view text();

}  // namespace help
