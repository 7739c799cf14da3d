/*
 * Turns a path given as text into the name, canonical path and UTF-8 content of one file.
 * read_context_file resolves the path, then refuses by file type and size from metadata alone, and
 * only then has read_all load the bytes through the core::os call layer. The loaded bytes must
 * still pass the text checks. Failures after the empty-path check go through refusal, so their
 * messages share one shape that starts with the path.
 */
#include "driver/context_file.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"

#include <fcntl.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace driver::context_file {
namespace {

namespace fs = std::filesystem;

// File names on this platform are bytes; the view and messages carry text.
std::string display(const fs::path& path) { return core::util::lossy_utf8(path.native()); }

// The whole file, or the system's error text of the open or read that failed.
std::expected<std::string, std::string> read_all(const fs::path& path) {
  const int fd = core::os::os().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(core::os::error_text(errno));
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = core::os::os().read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close can overwrite errno, so the read's error is saved before the descriptor is released.
      const int error = errno;
      core::os::os().close(fd);
      return std::unexpected(core::os::error_text(error));
    }
    if (got == 0) break;
    // A read may return fewer bytes than asked for, so only the first got bytes of the buffer are
    // taken.
    content.append(buffer, static_cast<std::size_t>(got));
  }
  core::os::os().close(fd);
  return content;
}

}  // namespace

std::string refusal(const fs::path& path, std::string_view reason) {
  return fmt::format("{}: {}", core::util::quoted_path(display(path)), reason);
}

std::expected<ContextFileView, std::string> read_context_file(std::string_view path) {
  const std::string_view trimmed = core::util::trim(path);
  if (trimmed.empty()) return std::unexpected("no file was chosen — context is always a file you point at");

  std::error_code error;
  const fs::path canonical = fs::canonical(fs::path(trimmed), error);
  // canonical is empty after an error, so this message names the path as the user gave it.
  if (error) return std::unexpected(refusal(trimmed, fmt::format("cannot be read ({})", error.message())));

  const fs::file_status status = fs::status(canonical, error);
  if (error) return std::unexpected(refusal(canonical, fmt::format("cannot be inspected ({})", error.message())));
  if (fs::is_directory(status))
    return std::unexpected(refusal(canonical, "is a folder — pick a file, or drop the file you mean"));
  if (!fs::is_regular_file(status)) return std::unexpected(refusal(canonical, "is not a regular file"));
  const std::uintmax_t size = fs::file_size(canonical, error);
  if (error) return std::unexpected(refusal(canonical, fmt::format("cannot be inspected ({})", error.message())));
  // A file of exactly 262144 bytes passes. The division drops the remainder: 300000 bytes are
  // reported as 292 KiB.
  if (size > CONTEXT_FILE_LIMIT)
    return std::unexpected(refusal(canonical, fmt::format("is {} KiB — context is limited to {} KiB per file",
                                                          size / 1024, CONTEXT_FILE_LIMIT / 1024)));

  auto read = read_all(canonical);
  if (!read) return std::unexpected(refusal(canonical, fmt::format("cannot be read ({})", read.error())));
  std::string content = std::move(*read);

  // A NUL byte is valid UTF-8, so the check after this one would let it through.
  if (content.find('\0') != std::string::npos)
    return std::unexpected(refusal(canonical, "looks binary — only text can be context"));
  if (!core::util::is_valid_utf8(content)) return std::unexpected(refusal(canonical, "is not UTF-8 text — only text can be context"));

  const fs::path name = canonical.filename();
  // Designated initializers run in order, so content.size() is read before content is moved out.
  return ContextFileView{
      .name = name.empty() ? display(canonical) : display(name),
      .path = display(canonical),
      .bytes = content.size(),
      .content = std::move(content),
  };
}

}  // namespace driver::context_file
