/*
 * Carries text between the commands and the outside: standard streams, the database file and
 * defaults taken from the prompt or the provider list. Results go through print_parts, which turns
 * a failed write into an error, while write_stdout drops such a failure and notice writes to
 * stderr. HeldJsonArray collects its parts first and hands them to print_parts at the end.
 */
#include "io.h"

#include "core/os/os_calls.h"
#include "core/os/write_into.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "driver/providers.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace io {

std::expected<void, std::string> print_parts(std::span<const std::string> parts) {
  if (const int error = core::os::write_parts(STDOUT_FILENO, parts))
    return std::unexpected(fmt::format("could not write to stdout: {}", core::os::error_text(error)));
  return {};
}

// Closes the array, so it is called once, after the last item.
std::expected<void, std::string> HeldJsonArray::print() {
  if (!m_failure.empty()) return std::unexpected(m_failure);
  m_array.finish("\n");
  return print_parts(m_parts);
}

std::expected<core::store::Store, std::string> open_store(const std::filesystem::path& path) {
  // A bare file name such as "chats.db" has no parent path, and there is then no folder to create.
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
      // A read interrupted by a signal is tried again; any other error drops what was read so far.
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      return std::unexpected(fmt::format("could not read the {} from stdin: {}", what, std::strerror(errno)));
    }
  }
  // Checked on the whole text, because a multi-byte character may be split between two reads.
  if (!core::util::is_valid_utf8(text))
    return std::unexpected(fmt::format("could not read the {} from stdin: the input is not valid UTF-8", what));
  return text;
}

void write_stdout(std::string_view text) { (void)core::os::write_text(STDOUT_FILENO, text); }

void notice(std::string_view text) { std::fprintf(stderr, "vellumo: %.*s\n", static_cast<int>(text.size()), text.data()); }

namespace {

// The line's words (split at runs of Unicode white space) joined by single spaces.
std::string joined_words(std::string_view line) {
  std::string out;
  bool gap = false;
  for (std::size_t at = 0; at < line.size();) {
    const auto decoded = core::util::decode_at(line, at);
    if (core::util::is_white_space(decoded.value)) {
      // White space is only remembered here and written before the next word, so none leads or
      // trails: "  a \t b " becomes "a b".
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.append(line.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

}  // namespace

std::string thread_title(std::string_view prompt) {
  // The desktop page cuts its titles at 48 characters: each program keeps its own length on
  // purpose, so neither is a copy of the other to bring in line.
  constexpr std::size_t MAX_CHARS = 60;
  while (!prompt.empty()) {
    const auto end = prompt.find('\n');
    std::string_view line = prompt.substr(0, end);
    // A last line without a line feed leaves the prompt empty, which ends the loop.
    prompt = end == std::string_view::npos ? std::string_view{} : prompt.substr(end + 1);
    std::string words = joined_words(line);
    if (words.empty()) continue;
    // Counted in characters, not bytes: 60 are kept as they are, while 61 become the first 60 and
    // "…".
    if (core::util::utf8_length(words) <= MAX_CHARS) return words;
    return std::string(core::util::utf8_first_chars(words, MAX_CHARS)) + "…";
  }
  return "New chat";
}

std::expected<std::string, std::string> default_provider(driver::Services& services) {
  auto providers = driver::providers::llm_providers_list(services);
  if (!providers) return std::unexpected(providers.error());
  // List order decides between several ready providers; an empty list gets the same refusal as one
  // with none ready.
  for (const auto& provider : *providers)
    if (provider.has_credential || !provider.credential_required) return provider.provider_id;
  return std::unexpected(std::string(
      "no provider is ready — configure one with `vellumo provider-save` (or `vellumo provider-configure`), then "
      "store its key with `vellumo key-set <id> --key-stdin`"));
}

}  // namespace io
