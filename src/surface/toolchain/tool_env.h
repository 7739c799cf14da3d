// The environment values the surface packages read (PATH, VELLUMO_BUN, HOME, the temp folder),
// read once by the top-level functions and passed down, so tests drive the `_with` variants with
// explicit values and run in parallel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace surface::toolchain {

struct ToolEnv {
  std::optional<std::string> path_list = {};            // PATH; absent stays absent
  std::optional<std::filesystem::path> bun_override = {};  // VELLUMO_BUN, unchanged
  std::optional<std::filesystem::path> home = {};          // HOME
  std::filesystem::path temp_dir = "/tmp";

  // The values the environment holds now.
  static ToolEnv from_environment();
};

}  // namespace surface::toolchain
