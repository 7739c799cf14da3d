// Strict UTF-8 checking for stream text: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <string_view>

namespace llm::sse {

bool is_valid_utf8(std::string_view text);

}  // namespace llm::sse
