// The wire side of a backend: signalling a whole process group through the system kill program
// (the runner shares it), finding the program inside its bundle, reading one output line as JSON,
// and the text of an error answer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace surface::backend::wire {

// Sends SIG{signal} ("TERM", "KILL") to the group led by `pid`; every failure is ignored.
void signal_process_group(std::uint32_t pid, std::string_view signal);

// The bundle's program for the trimmed `command` (joined, not canonical), or the refusal: missing,
// a link, not a regular file, or resolving outside the bundle.
std::expected<std::filesystem::path, std::string> resolve_command(const std::filesystem::path& bundle,
                                                                  std::string_view command);

// The line's one JSON value, or a short account of why it has none that names the byte where
// reading stopped ("unexpected 'x' at byte 3"); the JSON library's own wording never shows. A line
// with an "id" that gives "id", "result" or "error" twice is "duplicate field `id`".
std::expected<nlohmann::json, std::string> parse_line(std::string_view line);

// "the backend answered with an error ({code}): {message}[ — data: {data}]" for an answer's "error".
std::string jsonrpc_error(const nlohmann::json& error);

}  // namespace surface::backend::wire
