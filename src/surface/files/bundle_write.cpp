/*
 * Walks down from the bundle folder one descriptor at a time, making folders that are missing,
 * then opens the file, confirms its type and only then empties and fills it. Each step needs the
 * descriptor of the one before. Nothing is undone on failure: folders made on the way stay.
 */
#include "surface/files/bundle_write.h"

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
using WriteStage = BundleWriteError::Stage;

// Checks whether a link stands at the name, since the error code alone does not say so. The code
// comes in as a value, so the fstatat here cannot change what is reported.
BundleWriteError failure(WriteStage stage, int folder, const std::string& name, int code) {
  struct stat info {};
  if (core::os::os().fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    return {stage, fmt::format("'{}' is a symbolic link, and surface_write never writes through one", lossy_utf8(name))};
  return {stage, core::os::error_text(code)};
}

// The folder below `parent`, made when missing; never a link.
std::expected<Fd, BundleWriteError> open_folder(int parent, const std::string& name) {
  // Both opens share these flags, so a link or a file that appears at the name between them is
  // refused as well.
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd folder(core::os::os().openat(parent, name.c_str(), flags, 0));
  if (!folder.is_open() && errno == ENOENT) {
    // EEXIST is no failure: something else made the name after the first open. The second open
    // then decides whether it is a real folder.
    if (core::os::os().mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(BundleWriteError{WriteStage::Folder, core::os::error_text(errno)});
    folder = Fd(core::os::os().openat(parent, name.c_str(), flags, 0));
  }
  if (!folder.is_open()) return std::unexpected(failure(WriteStage::Folder, parent, name, errno));
  return folder;
}

std::expected<void, BundleWriteError> write_whole(int fd, std::string_view content) {
  // One write may take fewer bytes than asked, so the rest is offered again: of 10000 bytes with
  // 4096 taken, 5904 remain. Empty content writes nothing and leaves an empty file.
  while (!content.empty()) {
    const ssize_t written = core::os::os().write(fd, content.data(), content.size());
    if (written < 0) {
      // A signal came before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(BundleWriteError{WriteStage::File, core::os::error_text(errno)});
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, BundleWriteError> write_in_bundle(const std::filesystem::path& bundle, const BundlePath& path,
                                                      std::string_view content) {
  const auto& names = path.names();

  // The bundle folder itself is the caller's choice and may be reached through a link.
  Fd folder(core::os::os().open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!folder.is_open()) return std::unexpected(BundleWriteError{WriteStage::Folder, core::os::error_text(errno)});
  // Covers the folders only; the last name is the file. With a single name the loop does not run.
  for (std::size_t at = 0; at + 1 < names.size(); ++at) {
    auto next = open_folder(folder.get(), names[at]);
    if (!next) return std::unexpected(std::move(next).error());
    folder = std::move(*next);
  }
  const std::string& name = names.back();
  // O_NONBLOCK: a FIFO standing at the path fails at once instead of waiting for a reader.
  Fd file(core::os::os().openat(folder.get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file.is_open()) return std::unexpected(failure(WriteStage::File, folder.get(), name, errno));
  struct stat info {};
  if (core::os::os().fstat(file.get(), &info) != 0)
    return std::unexpected(BundleWriteError{WriteStage::File, core::os::error_text(errno)});
  // The open also succeeds on things such as a device, so the type is read from the descriptor
  // before anything is changed.
  if (!S_ISREG(info.st_mode)) return std::unexpected(BundleWriteError{WriteStage::File, "it is not a regular file"});
  // Emptied here and not by O_TRUNC in the open, so nothing is cut before the type is known. From
  // here the old content is gone, and a failing write leaves only part of the new one.
  if (core::os::os().ftruncate(file.get(), 0) != 0)
    return std::unexpected(BundleWriteError{WriteStage::File, core::os::error_text(errno)});
  return write_whole(file.get(), content);
}

}  // namespace surface::files
