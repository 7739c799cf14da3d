// Fake external programs for surface tests: `#!/bin/sh` scripts in a folder that tests put on a
// PATH holding only that folder, so no real installer, sudo or network program can ever run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// Writes `folder/name` as an executable shell script with `body` after the #! line.
std::filesystem::path write_script(const std::filesystem::path& folder, std::string_view name, std::string_view body);

// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace test_support
