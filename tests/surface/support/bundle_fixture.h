// Bundle folders for surface tests: a valid manifest and entry page in a temporary folder,
// and helpers that add files, links and FIFOs to it.
#pragma once

#include "support/temp_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace surface_test {

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string manifest_json(std::string_view id, std::string_view name = "Demo", std::string_view extra = "") {
  return "{\"id\":\"" + std::string(id) + "\",\"name\":\"" + std::string(name) +
         "\",\"version\":\"1.0.0\",\"entry\":\"index.html\","
         "\"contributes\":[{\"slot\":\"nav\",\"title\":\"Demo\",\"icon\":\"generic\"}]" +
         std::string(extra) + "}";
}

// The fake backend program of the test build.
inline const std::filesystem::path FAKE_BACKEND = std::filesystem::path(VELLUMO_TEST_PROGRAMS_DIR) / "fake_backend";

// Puts the fake backend into `bundle` as "bin/server", the command its manifest declares.
inline void add_fake_backend(const std::filesystem::path& bundle) {
  std::filesystem::create_directories(bundle / "bin");
  std::filesystem::copy_file(FAKE_BACKEND, bundle / "bin" / "server");
}

// A bundle folder "bundle" (or `name`) inside `dir` with surface.json and index.html.
inline std::filesystem::path make_bundle(const test_support::TempDir& dir, std::string_view id = "demo",
                                         std::string_view extra = "", std::string_view name = "bundle") {
  const auto root = dir / std::string(name);
  write_file(root / "surface.json", manifest_json(id, "Demo", extra));
  write_file(root / "index.html", "<!doctype html><title>demo</title>\n");
  return root;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace surface_test
