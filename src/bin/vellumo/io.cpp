#include "io.h"

#include "driver/paths.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace io {
namespace {

// Accepts exactly the well-formed UTF-8 sequences: no overlong forms, surrogates or values past U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned char lower = 0x80, upper = 0xBF;  // the bounds of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) lower = 0xA0;  // overlong
      if (lead == 0xED) upper = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) lower = 0x90;  // overlong
      if (lead == 0xF4) upper = 0x8F;  // past U+10FFFF
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? lower : 0x80) || next > (k == 1 ? upper : 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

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

std::expected<core::store::Store, std::string> open_store() {
  std::filesystem::path path = driver::paths::default_database_path();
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
  if (!valid_utf8(text))
    return std::unexpected(fmt::format("could not read the {} from stdin: the input is not valid UTF-8", what));
  return text;
}

void write_stdout(std::string_view text) { (void)write_all(text); }

}  // namespace io
