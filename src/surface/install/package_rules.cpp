/*
 * Decides how a bundle's paths are compared, which of its files may run and which sets of entries
 * are refused. The folded form of a path is the common measure: it matches files against the
 * programs the manifest declares and finds entries that would collide. Modes follow from that
 * match, and apply_modes sets them through an open descriptor. Manifest commands are trimmed
 * wherever they are used, so padding around one changes nothing.
 */
#include "core/util/utf8.h"
#include "surface/install/package_rules.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "core/util/text_case.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

namespace surface::install {
namespace {


bool is_ascii(std::string_view text) {
  // The cast matters where char is signed: there a byte from 0x80 up would be negative and pass
  // for ASCII.
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The folded form, except that a byte that is not UTF-8 stays itself rather than reading as
// U+FFFD: two paths equal this way truly differ only by case.
std::string folded_keeping_bad_bytes(std::string_view text) {
  std::string out;
  for (const auto& point : core::util::text_case::decode(text)) {
    const std::string_view bytes = text.substr(point.offset, point.length);
    // Decoding gives U+FFFD for a bad byte and for a genuine U+FFFD alike; only the source bytes
    // tell them apart. Bytes FF and FE therefore stay different here, though folded makes them
    // equal.
    if (point.value == U'\uFFFD' && bytes != "\uFFFD") out += bytes;
    else out += folded(bytes);
  }
  return out;
}

}  // namespace

std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (is_ascii(text)) {  // the usual bundle path: no table walk
    // "Bin\Run" becomes "bin/run". This path must agree with the slower one below, or a name's
    // form would depend on which branch it took.
    for (char c : text) out += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
  }
  std::u32string lower;
  // Lower case is appended to a string because one character may become several.
  for (const auto& point : core::util::text_case::decode(text)) core::util::text_case::to_lower(point.value, lower);
  for (char32_t c : lower) core::util::append_utf8(out, c == U'\\' ? U'/' : c);
  return out;
}

std::vector<std::string> declared_programs(const manifest::SurfaceManifest& manifest) {
  std::vector<std::string> programs;
  if (manifest.backend) programs.emplace_back(core::util::trim(manifest.backend->command));
  if (manifest.cli) programs.emplace_back(core::util::trim(manifest.cli->command));
  return programs;
}

bool is_declared_program(const manifest::SurfaceManifest& manifest, std::string_view relative_path) {
  // Both sides are folded, so a command "Bin/Run" also claims the file "bin/run".
  const auto path = folded(relative_path);
  for (const auto& program : declared_programs(manifest)) {
    if (folded(program) == path) return true;
  }
  return false;
}

unsigned mode_for(const manifest::SurfaceManifest& manifest, std::string_view relative_path) {
  return is_declared_program(manifest, relative_path) ? PROGRAM_MODE : FILE_MODE;
}

core::Result<void> apply_mode_to(const std::filesystem::path& error_path, const std::filesystem::path& file, unsigned mode,
                                 std::string_view shown) {
  auto& os = core::os::os();
  // Stays EINVAL for a path with a NUL byte, since c_str() would end there and name a different
  // file.
  int error = EINVAL;
  if (file.native().find('\0') == std::string::npos) {
    // Through the file's own descriptor: a link put in its place is refused, never followed.
    const int fd = os.open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      // The error is saved before close, which may overwrite errno.
      if (os.fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
      os.close(fd);
    }
  }
  if (error == 0) return {};
  return std::unexpected(core::CoreError::surface(
      error_path, fmt::format("cannot set the permissions of '{}': {}", shown, core::os::error_text(error))));
}

core::Result<void> apply_modes(const std::filesystem::path& error_path, const std::filesystem::path& folder,
                               const manifest::SurfaceManifest& manifest, std::string_view relative_path) {
  return apply_mode_to(error_path, folder / std::string(relative_path), mode_for(manifest, relative_path), relative_path);
}

std::string normalized_command(const std::filesystem::path&, std::string_view command) {
  return std::string(core::util::trim(command));
}

manifest::SurfaceManifest normalized_manifest(const std::filesystem::path& bundle_root,
                                              const manifest::SurfaceManifest& manifest) {
  // Works on a copy. The sweep of leftovers compares this form, as compact JSON, with the manifest
  // stored in the row, so changing the normalization makes copies installed earlier look like
  // foreign ones.
  auto normalized = manifest;
  if (normalized.backend) normalized.backend->command = normalized_command(bundle_root, normalized.backend->command);
  if (normalized.cli) normalized.cli->command = normalized_command(bundle_root, normalized.cli->command);
  return normalized;
}

core::Result<void> check_case_collisions(const std::filesystem::path& error_path, const std::vector<BundleEntry>& entries) {
  // The values are views into the entries, which outlive the map.
  std::unordered_map<std::string, std::string_view> seen;  // folded path -> the entry that took it
  seen.reserve(entries.size());
  for (const auto& entry : entries) {
    // The first entry keeps the slot, and a later one with the same folded form is the collision.
    const auto [taken, inserted] = seen.try_emplace(folded(entry.path), entry.path);
    if (inserted) continue;
    // Both cases are refused; this only picks the message. "A.txt" and "a.txt" are equal here too
    // and get the one about case, as does an exact duplicate, while two names that differ in a bad
    // byte get the one about U+FFFD.
    if (folded_keeping_bad_bytes(taken->second) != folded_keeping_bad_bytes(entry.path)) {
      return std::unexpected(core::CoreError::surface(
          error_path, fmt::format("bundle has two entries that read as one name ('{}' and another spelling of it) once a "
                                  "byte that is not UTF-8 is shown as U+FFFD — no list could tell them apart, so the "
                                  "bundle is refused",
                                  core::util::lossy_utf8(entry.path))));
    }
    return std::unexpected(core::CoreError::surface(
        error_path, fmt::format("bundle has two entries that differ only by case ('{}' and another spelling of it) — a "
                                "case-insensitive disk would silently overwrite one with the other, so the bundle is refused",
                                core::util::lossy_utf8(entry.path))));
  }
  return {};
}

}  // namespace surface::install
