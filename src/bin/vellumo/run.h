// One invocation: parse, help or open the services, dispatch one command, release the services.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace run {

// The program's arguments without its name; success, or the text main prints after "vellumo: ".
[[nodiscard]] std::expected<void, std::string> run(std::span<const std::string> arguments);

}  // namespace run
