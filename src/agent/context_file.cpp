/*
 * Loads one user-chosen file as chat context, or returns a sentence saying why it was refused. The
 * path is trimmed and resolved, then the file's kind and size are checked before it is opened, and
 * its bytes are checked for being text once read. Every path that goes into a message or the
 * returned view is first made valid UTF-8, with bad bytes replaced, while the content itself is
 * never repaired, only accepted or refused. Nothing is kept between calls.
 */
#include "agent/context_file.h"

#include "core/util/utf8.h"

#include "core/util/text.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace chatcontext {
namespace {

namespace fs = std::filesystem;

// Length of the well-formed UTF-8 sequence at `at`, or 0 when it is malformed (overlong forms,
// surrogates and code points past U+10FFFF included).
std::size_t sequence_length(std::string_view text, std::size_t at) {
  // char may be signed, in which case bytes from 0x80 up would compare as negative numbers.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    // These narrower bounds catch what the lead byte alone cannot. For ED A0 80, a surrogate, high
    // becomes 0x9F, the second byte 0xA0 exceeds it, and the result is 0.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below: a sequence cut off by the end of the text counts as
  // malformed.
  if (at + need > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < need; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return need;
}

// File names on this platform are bytes; the view and messages carry text.
std::string lossy_utf8(std::string_view text) {
  // A malformed position costs one byte and yields one replacement character, so decoding picks up
  // again at the next good byte. The bytes 61 E2 82 62 become "a", two replacements and "b".
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      out += "\uFFFD";
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string display(const fs::path& path) { return lossy_utf8(path.native()); }

}  // namespace

std::string refusal(const fs::path& path, std::string_view reason) {
  return fmt::format("{}: {}", display(path), reason);
}

std::expected<ContextFileView, std::string> read_context_file(std::string_view path) {
  const std::string_view trimmed = util::trim(path);
  if (trimmed.empty()) return std::unexpected("no file was chosen — context is always a file you point at");

  std::error_code error;
  // Resolves symbolic links and fails if the file does not exist, so the checks below apply to the
  // real target. On failure the result is empty, which is why that message shows the path as
  // typed.
  const fs::path canonical = fs::canonical(fs::path(trimmed), error);
  if (error) return std::unexpected(refusal(trimmed, fmt::format("cannot be read ({})", error.message())));

  const fs::file_status status = fs::status(canonical, error);
  if (error) return std::unexpected(refusal(canonical, fmt::format("cannot be inspected ({})", error.message())));
  if (fs::is_directory(status))
    return std::unexpected(refusal(canonical, "is a folder — pick a file, or drop the file you mean"));
  // Keeps out pipes and devices, which have no meaningful size and could block the read.
  if (!fs::is_regular_file(status)) return std::unexpected(refusal(canonical, "is not a regular file"));
  const std::uintmax_t size = fs::file_size(canonical, error);
  if (error) return std::unexpected(refusal(canonical, fmt::format("cannot be inspected ({})", error.message())));
  // Checked before opening, so an oversized file is never loaded; a file of exactly the limit
  // passes.
  if (size > CONTEXT_FILE_LIMIT)
    return std::unexpected(refusal(canonical, fmt::format("is {} KiB — context is limited to {} KiB per file",
                                                          size / 1024, CONTEXT_FILE_LIMIT / 1024)));

  std::ifstream file(canonical, std::ios::binary);
  if (!file) {
    // errno is copied at once, before a later call can overwrite it.
    const std::error_code open_error(errno, std::generic_category());
    return std::unexpected(refusal(canonical, fmt::format("cannot be read ({})", open_error.message())));
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::unexpected(refusal(canonical, "cannot be read (the read failed)"));

  // A NUL byte is valid UTF-8, so the next check would let it through.
  if (content.find('\0') != std::string::npos)
    return std::unexpected(refusal(canonical, "looks binary — only text can be context"));
  if (!util::is_valid_utf8(content)) return std::unexpected(refusal(canonical, "is not UTF-8 text — only text can be context"));

  const fs::path name = canonical.filename();
  // Initialisers run in order, so bytes is taken before content is moved from. The name is that of
  // the resolved file, not of a link leading to it.
  return ContextFileView{
      .name = name.empty() ? display(canonical) : display(name),
      .path = display(canonical),
      .bytes = content.size(),
      .content = std::move(content),
  };
}

}  // namespace chatcontext
