// Starting the detached worker thread of a chat request or a sign-in.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace desktop_commands {

// Starts `work` on a new thread that nobody joins; the system's refusal as text when no thread
// could be made.
std::expected<void, std::string> start_worker(std::function<void()> work);

}  // namespace desktop_commands
