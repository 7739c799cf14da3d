// The library's one way to log: a warning on a path that goes on regardless. spdlog is reached
// from log.cpp alone, as its header-only form costs every file that includes it seconds to compile.
#pragma once

#include <string_view>

namespace core::util {

// Logs `text` as a warning through the default logger.
void log_warning(std::string_view text);

// Replaces the default logger with one that writes nowhere, for a program whose standard output
// and error carry its results.
void log_nowhere();

}  // namespace core::util
