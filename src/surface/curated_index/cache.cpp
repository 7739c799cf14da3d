/*
 * Serves the curated index from the network when it can be fetched and from a copy on disk when it
 * cannot. load_live_with fetches first and gives the raw text to write_cache; only after a failed
 * fetch does it turn to read_cache, which parses the stored text anew. Either way the outcome
 * becomes a RegistrySnapshot whose source says which road was taken, and OfficialLookup::of sets
 * that source, note and time beside a single entry for to_json. Reader and writer meet only in the
 * file that cache_path names.
 */
#include "surface/curated_index/cache.h"

#include "core/os/fd.h"
#include "core/os/os_calls.h"
#include "core/os/replace_file.h"
#include "core/util/utf8.h"
#include "surface/files/folders.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace surface::curated_index::cache {

namespace {

// What a writer's part file is named before its "{pid}-{counter}-{nanoseconds}".
constexpr std::string_view INDEX_PART_PREFIX = "index.json.part-";

// A time before 1970 becomes 0, because a negative tv_sec would wrap in the unsigned result: -1
// would turn into 18446744073709551615.
std::uint64_t modified_secs(const struct stat& info) { return info.st_mtim.tv_sec > 0 ? info.st_mtim.tv_sec : 0; }

// Collects bytes until read reports 0, trying again after an interruption. The size is tested
// after each append, so the text never exceeds MAX_INDEX_BYTES by more than one 16384-byte buffer.
std::expected<std::string, std::string> read_whole(int fd) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = core::os::os().read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::os::error_text(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > MAX_INDEX_BYTES) break;  // it grew since it was measured
  }
  return text;
}

}  // namespace

std::filesystem::path cache_path(const std::filesystem::path& data_dir) { return data_dir / "registry" / "index.json"; }

std::expected<std::optional<std::pair<RegistryIndex, std::uint64_t>>, std::string> read_cache(
    const std::filesystem::path& data_dir) {
  const auto path = cache_path(data_dir);
  const std::string shown = files::path_text(path);
  // Non-blocking, so a FIFO or a device planted at the path cannot hold the caller for ever.
  const core::os::Fd fd(core::os::os().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd.is_open()) {
    // A missing file is an ordinary state and no error, which lets load_live_with say that there
    // is no cached index yet instead of reporting a failed read.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(fmt::format("the cached surface index at {} could not be read: {}", shown, core::os::error_text(errno)));
  }
  struct stat info;
  // Asks the open descriptor and not the path, so type, size and time belong to the very file
  // being read, even if a writer renames a new one into place meanwhile.
  if (core::os::os().fstat(fd.get(), &info) != 0) {
    return std::unexpected(fmt::format("the cached surface index at {} could not be read: {}", shown, core::os::error_text(errno)));
  }
  // Must come before the read: a folder can be opened read-only as well, and the size of a FIFO or
  // device says nothing about what it would deliver.
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(fmt::format("the cached surface index at {} is not a regular file — it is ignored", shown));
  }
  if (static_cast<std::uint64_t>(info.st_size) > MAX_INDEX_BYTES) {
    return std::unexpected(fmt::format(
        "the cached surface index at {} is {} bytes, larger than the 524288 an index may be — it is ignored", shown,
        info.st_size));
  }
  auto text = read_whole(fd.get());
  // Turned into the error side of text so that bad encoding and a failed read share the message
  // below.
  if (text && !core::util::is_valid_utf8(*text)) text = std::unexpected(std::string("stream did not contain valid UTF-8"));
  if (!text) return std::unexpected(fmt::format("the cached surface index at {} could not be read: {}", shown, text.error()));
  auto index = parse_index(*text);
  if (!index) return std::unexpected(fmt::format("the cached surface index is ignored: {}", index.error()));
  return std::pair{std::move(*index), modified_secs(info)};
}

std::expected<std::filesystem::path, std::string> write_cache(const std::filesystem::path& data_dir, std::string_view text) {
  const auto path = cache_path(data_dir);
  if (auto made = files::create_folders(path.parent_path()); !made) {
    return std::unexpected(fmt::format("the downloaded surface index could not be cached in {}: {}",
                                       files::path_text(path.parent_path()), made.error()));
  }
  // The desktop and command-line programs may both write it: each writes a part file of its own.
  core::os::remove_abandoned_temporaries(path.parent_path(), [](std::string_view prefix) { return prefix == INDEX_PART_PREFIX; });
  const auto replaced = core::os::replace_file(path, text, {.temporary_prefix = std::string(INDEX_PART_PREFIX)});
  if (!replaced) {
    const auto& failure = replaced.error();
    // A failed rename is reported at the cache path; a failure in another step is reported at the
    // part file, the one being worked on then.
    const auto& shown = failure.step == core::os::ReplaceStep::Rename ? path : failure.temporary;
    return std::unexpected(fmt::format("the downloaded surface index could not be cached at {}: {}", files::path_text(shown),
                                       core::os::error_text(failure.error)));
  }
  return path;
}

RegistrySnapshot load_live(const std::filesystem::path& data_dir) {
  return load_live_with(data_dir, fetch::CURATED_INDEX_URL, {});
}

RegistrySnapshot load_live_with(const std::filesystem::path& data_dir, std::string_view address,
                                const fetch::FetchOptions& options) {
  auto fetched = fetch::fetch_index_with_source(address, options);
  if (fetched) {
    RegistrySnapshot snapshot{.index = std::move(fetched->first), .source = "network",
                              .note = "read from the curated index just now"};
    // Only the index was moved out of fetched above, so the text is still whole here. A failed
    // cache write is passed over: the fetched index is still returned, just without cached_at.
    if (auto written = write_cache(data_dir, fetched->second)) {
      struct stat info;
      if (core::os::os().stat(written->c_str(), &info) == 0) snapshot.cached_at = modified_secs(info);
    }
    return snapshot;
  }
  const std::string fetch_error = fetched.error();
  auto cached = read_cache(data_dir);
  // Two layers are tested: the outer one tells whether reading worked, the inner one whether there
  // was a cache file at all.
  if (cached && *cached) {
    const std::uint64_t seconds = (*cached)->second;
    return {.index = std::move((*cached)->first),
            .source = "cache",
            .note = fmt::format("read from the index cached on this machine at {} — Vellumo did not reach the network, "
                                "so an entry added upstream today is not here yet",
                                seconds),
            .cached_at = seconds,
            .fetch_error = fetch_error};
  }
  // Here cached is either a success holding nothing or an error with its own text, and the note
  // joins that reason to the fetch error.
  const std::string why = cached ? "and this machine has no cached index yet, so nothing is known to be official"
                                 : cached.error();
  return {.source = "missing", .note = fmt::format("{} — {}", fetch_error, why), .fetch_error = fetch_error};
}

}  // namespace surface::curated_index::cache

namespace surface::curated_index {

// The result is filled by position, so this list must keep the order of the members in
// OfficialLookup. Swapping two neighbouring strings there would still compile and mix up the JSON.
OfficialLookup OfficialLookup::of(const OfficialEntry& entry, const cache::RegistrySnapshot& snapshot) {
  const std::string repo = fmt::format("{}/{}", entry.repo.owner, entry.repo.name);
  return {entry.id,          entry.name,     repo,          fmt::format("{}{}", repo::GITHUB_WEB_ROOT, repo),
          entry.ref,         entry.description, entry.doors, snapshot.source,
          snapshot.note,     snapshot.cached_at};
}

std::string OfficialLookup::to_json() const {
  // Ordered, so the keys come out as written here. An absent ref_name stays in the output as null,
  // unlike cached_at.
  nlohmann::ordered_json json = {{"id", id},     {"name", name},       {"repo", repo},   {"url", url},
                                 {"ref_name", nullptr}, {"description", description}, {"doors", doors},
                                 {"source", source}, {"note", note}};
  if (ref_name) json["ref_name"] = *ref_name;
  if (cached_at) json["cached_at"] = *cached_at;
  return json.dump();
}

}  // namespace surface::curated_index
