/*
 * Puts executable shell scripts and plain files on disk and reads files back, with write_script
 * using write_file for the content before it sets the mode.
 */
#include "support/fake_tools.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::filesystem::path write_script(const std::filesystem::path& folder, std::string_view name, std::string_view body) {
  std::filesystem::create_directories(folder);
  const auto path = folder / name;
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  // A new file has no execute bit, so without this step the script could not be started by name.
  std::filesystem::permissions(path, std::filesystem::perms(0755));
  return path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace test_support
