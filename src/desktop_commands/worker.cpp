#include "desktop_commands/worker.h"

#include <system_error>
#include <thread>

namespace desktop_commands {

std::expected<void, std::string> start_worker(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {  // the one way std::thread reports it
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace desktop_commands
