#include "io.h"

#include "core/util/utf8.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace io {
namespace {

bool write_all(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

std::expected<void, std::string> print_json_value(const core::json::Ordered& value) {
  std::string text;
  try {
    text = core::json::pretty(value);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  text.push_back('\n');
  if (!write_all(text)) return std::unexpected(fmt::format("could not write to stdout: {}", std::strerror(errno)));
  return {};
}

std::expected<core::store::Store, std::string> open_store(const std::filesystem::path& path) {
  if (std::filesystem::path directory = path.parent_path(); !directory.empty()) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return std::unexpected(fmt::format("cannot create {}: {}", directory.string(), error.message()));
  }
  auto store = core::store::Store::open(path);
  if (!store) return std::unexpected(fmt::format("cannot open central store {}: {}", path.string(), store.error().text()));
  return std::move(*store);
}

std::expected<std::string, std::string> read_stdin(std::string_view what) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      return std::unexpected(fmt::format("could not read the {} from stdin: {}", what, std::strerror(errno)));
    }
  }
  if (!util::is_valid_utf8(text))
    return std::unexpected(fmt::format("could not read the {} from stdin: the input is not valid UTF-8", what));
  return text;
}

void write_stdout(std::string_view text) { (void)write_all(text); }

void notice(std::string_view text) { std::fprintf(stderr, "vellumo: %.*s\n", static_cast<int>(text.size()), text.data()); }

}  // namespace io
