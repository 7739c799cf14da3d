// The rule for provider ids, applied by every provider operation before it touches a file or a row.
#pragma once

#include "llm/llm_error.h"

#include <string_view>

namespace llm::credentials {

// Succeeds when the trimmed id is 1 to 64 characters of a-z, 0-9, '-', '_' and '.', and not "." or "..".
// Only checks: the caller trims the id it goes on to use.
Result<void> validate_provider_id(std::string_view id);

}  // namespace llm::credentials
