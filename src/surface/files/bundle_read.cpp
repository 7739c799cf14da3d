/*
 * Walks from the bundle folder to the file through descriptors, each name resolved against the
 * folder opened just before it, so renaming a folder during the walk does not change where the
 * next name is looked up. The last name is checked by name, opened, then checked again through its
 * descriptor before its bytes are read.
 */
#include "surface/files/bundle_read.h"

#include "core/os/fd.h"
#include "core/os/os_calls.h"
#include "surface/files/folders.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

namespace surface::files {

namespace {

using core::os::Fd;
using ReadStage = BundleReadError::Stage;

// Looks at the name again, since the error code alone does not tell a link from other failures.
// The caller passes errno as a value, so the fstatat here cannot overwrite the code that is
// reported.
BundleReadError open_failure(int folder, const std::string& name, int code) {
  struct stat info {};
  if (core::os::os().fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    return {ReadStage::Open, fmt::format("'{}' is a symbolic link, and surface_read never reads through one", lossy_utf8(name))};
  return {ReadStage::Open, core::os::error_text(code)};
}

std::expected<std::string, BundleReadError> read_up_to(int fd, std::uint64_t limit) {
  std::string content;
  char buffer[8192];
  // The limit is kept here too, because the file can grow after its size was checked. A limit of 0
  // reads nothing.
  while (content.size() < limit) {
    const ssize_t got = core::os::os().read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(BundleReadError{ReadStage::Read, core::os::error_text(errno)});
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  // The last read may overshoot by up to 8191 bytes, one less than the buffer.
  if (content.size() > limit) content.resize(limit);
  return content;
}

}  // namespace

std::expected<std::string, BundleReadError> read_in_bundle(const std::filesystem::path& bundle, const BundlePath& path,
                                                           std::uint64_t limit) {
  const auto& names = path.names();
  // The bundle folder itself is the caller's choice and may be reached through a link.
  Fd folder(core::os::os().open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!folder.is_open()) return std::unexpected(BundleReadError{ReadStage::Open, core::os::error_text(errno)});
  // Stops before the last name, which is the file. A path of one name skips the loop; names is
  // never empty, so back() below is valid.
  for (std::size_t at = 0; at + 1 < names.size(); ++at) {
    Fd next(core::os::os().openat(folder.get(), names[at].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!next.is_open()) return std::unexpected(open_failure(folder.get(), names[at], errno));
    folder = std::move(next);
  }
  const std::string& name = names.back();
  struct stat info {};
  // Looked at before it is opened, so a device or FIFO is never opened at all.
  if (core::os::os().fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(BundleReadError{ReadStage::Open, core::os::error_text(errno)});
  if (S_ISLNK(info.st_mode)) return std::unexpected(open_failure(folder.get(), name, ELOOP));
  if (!S_ISREG(info.st_mode)) return std::unexpected(BundleReadError{ReadStage::NotAFile});
  // The name may stand for something else by now, so the flags guard again: O_NOFOLLOW refuses a
  // link, O_NONBLOCK keeps a FIFO from blocking the open, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  Fd file(core::os::os().openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (!file.is_open()) return std::unexpected(open_failure(folder.get(), name, errno));
  // Overwrites info with the facts of the file actually opened; the type and size tests below rest
  // on these.
  if (core::os::os().fstat(file.get(), &info) != 0)
    return std::unexpected(BundleReadError{ReadStage::Read, core::os::error_text(errno)});
  if (!S_ISREG(info.st_mode)) return std::unexpected(BundleReadError{ReadStage::NotAFile});
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A file of exactly limit bytes is read.
  if (size > limit) return std::unexpected(BundleReadError{ReadStage::TooLarge, {}, size});
  return read_up_to(file.get(), limit);
}

}  // namespace surface::files
