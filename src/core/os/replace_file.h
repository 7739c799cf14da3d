// Replacing a whole file so that a reader sees the old version or the new one, never a part: the
// bytes go to a new file beside the target, are flushed, and that file is renamed over the target.
// The writer holds a lock on the new file until the rename, which tells a sweep it still runs.
// Every call goes through the OS-call table, so each failure branch can be made to happen.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core::os {

// The call that failed, in the order they are made.
enum class ReplaceStep { Create, Chmod, Write, Flush, Close, Rename };

struct ReplaceFailure {
  ReplaceStep step = ReplaceStep::Create;
  int error = 0;                          // the failing call's errno
  std::filesystem::path temporary = {};   // the new file's path, removed again (for Create: the path tried)
};

struct ReplaceOptions {
  // The new file's name beside the target starts with this; "{pid}-{counter}-{nanoseconds}" follows,
  // so two writers, threads or processes, never share a half-written file.
  std::string temporary_prefix = {};
  // Exactly these permission bits (so the umask cannot narrow them); none: 0666 less the umask,
  // as any new file gets. The new file is 0600 until then, so no other user ever reads it.
  std::optional<mode_t> mode = {};
};

struct Replaced {
  // Nonzero: the new file is in place, but flushing its folder failed with this errno, so the
  // rename may not survive a power loss.
  int folder_flush_error = 0;
};

// Writes `bytes` beside `target` and renames the new file over it. On failure the target is as
// it was and the new file is removed.
std::expected<Replaced, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                     const ReplaceOptions& options);

// Deletes from `folder` the new files of writers killed before their rename: names of a
// temporary prefix that `is_prefix` accepts, then "{pid}-{counter}-{nanoseconds}", whose writer
// no longer holds its lock on them (core/os/writer_lock.h; the pid tells only where the file
// system keeps no locks). A running writer's file, this process's included, is kept: its rename
// still needs it, and deleting it would fail that write. Failures are ignored; the next call
// tries again.
void remove_abandoned_temporaries(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view prefix)>& is_prefix);

}  // namespace core::os
