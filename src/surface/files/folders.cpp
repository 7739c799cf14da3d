/*
 * Makes a folder by first making its parents, and turns raw bytes into valid UTF-8 for display by
 * checking one character at a time.
 */
#include "surface/files/folders.h"

#include "core/os/os_calls.h"

#include <sys/stat.h>

#include <cerrno>

namespace surface::files {

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
  // Ends the recursion for a relative path: the parent of "a" is the empty path.
  if (folder.empty()) return {};
  struct stat info;
  if (core::os::os().stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(core::os::error_text(EEXIST));
  }
  const auto parent = folder.parent_path();
  // The root is its own parent, so this keeps the recursion from running forever.
  if (parent != folder) {
    auto made = create_folders(parent);
    if (!made) return made;
  }
  // EEXIST is accepted because another process may have made it meanwhile, and because "a/b/" has
  // the parent "a/b", which the recursion has just made.
  if (core::os::os().mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return std::unexpected(core::os::error_text(errno));
  }
  return {};
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

namespace {
// Length of the valid UTF-8 character at the start of `rest`, 0 when it is not one.
std::size_t valid_length(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Lead bytes C0, C1 and F5 to FF occur in no valid character, and 80 to BF only continue one;
  // all give 0.
  std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || rest.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // The second byte has a narrower range after these leads: E0 and F0 rule out overlong forms, ED
  // rules out surrogates, F4 rules out values above U+10FFFF.
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) || (lead == 0xF0 && byte(1) < 0x90) ||
      (lead == 0xF4 && byte(1) > 0x8F)) {
    return 0;
  }
  return length;
}
}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Each round removes at least one byte, so the loop ends. The bytes 61 FF 80 62 become "a", one
  // U+FFFD and "b".
  while (!bytes.empty()) {
    const std::size_t length = valid_length(bytes);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
      // A broken sequence counts as one replacement up to the next byte that could start a character.
      while (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80) bytes.remove_prefix(1);
      continue;
    }
    text.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return text;
}

}  // namespace surface::files
