/*
 * Copies the environment into one `ToolEnv`: an unset variable leaves its optional empty, a
 * variable set to nothing stays present but empty, and a failed temp folder lookup keeps the
 * "/tmp" default.
 */
#include "surface/toolchain/tool_env.h"

#include <cstdlib>
#include <system_error>

namespace surface::toolchain {

namespace {
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}
}  // namespace

ToolEnv ToolEnv::from_environment() {
  ToolEnv env;
  env.path_list = variable("PATH");
  if (auto bun = variable("VELLUMO_BUN")) env.bun_override = *bun;
  if (auto home = variable("HOME")) env.home = *home;
  std::error_code ignored;
  auto temp = std::filesystem::temp_directory_path(ignored);
  if (!temp.empty()) env.temp_dir = temp;
  return env;
}

}  // namespace surface::toolchain
