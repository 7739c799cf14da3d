/*
 * Takes an update from the manifest to a replaced program file, each stage returning either its
 * result or a refusal text that ends the run. Installing repeats the check instead of relying on
 * an earlier offer, then keeps the whole download in memory and gives that one buffer first to the
 * signature check and then to the file replacement. That order is what keeps unverified bytes off
 * the disk. Nothing is remembered between calls: settings come from the caller, and leftovers are
 * found again by their name prefix.
 */
#include "updater/updater.h"

#include "core/json/parse.h"
#include "core/os/os_calls.h"
#include "core/os/replace_file.h"
#include "core/util/text.h"
#include "llm/http/http_client.h"
#include "updater/minisign.h"
#include "updater/version.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#ifndef VELLUMO_UPDATER_ENDPOINT
#define VELLUMO_UPDATER_ENDPOINT ""
#endif
#ifndef VELLUMO_UPDATER_PUBLIC_KEY
#define VELLUMO_UPDATER_PUBLIC_KEY ""
#endif

namespace updater {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

// 1,048,576 bytes for the manifest and 536,870,912 for the program; both bodies are held in
// memory, so these limits also bound what a server can make this process store.
constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;
constexpr std::size_t MAX_PROGRAM_BYTES = std::size_t{512} << 20;

std::expected<void, std::string> usable(const UpdaterSettings& settings) {
  // Both are needed: without an address there is nothing to ask, and without a key no download
  // could be verified.
  if (settings.endpoint.empty() || settings.public_key.empty())
    return std::unexpected(std::string("updates are off: this build names no update address and key"));
  if (!settings.endpoint.starts_with("https://"))
    return std::unexpected(fmt::format("the update address must be https, not {} — no update was looked for", core::util::masked_address(settings.endpoint)));
  return {};
}

// The header's value as sent, blanks around it included.
std::optional<std::uint64_t> declared_length(const std::optional<std::string>& header) {
  // No value means the length is unknown, not that the download is bad; the caller then relies on
  // counting the bytes as they arrive.
  if (!header) return std::nullopt;
  std::string_view digits = *header;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // Eighteen digits reach at most 10^18 - 1, well inside 64 bits, so the multiplication below
  // cannot overflow.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    // Signs, inner blanks and lists such as "12, 12" all end here as an unknown length.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::expected<std::string, std::string> fetch_manifest(const UpdaterSettings& settings) {
  const llm::http::Request request{.url = settings.endpoint,
                                   .headers = {{"Accept", "application/json"}},
                                   .ca_file = settings.ca_file,
                                   .https_only = true};
  // The limit is one byte above the maximum so that a body of 1,048,577 bytes can be told from one
  // of exactly 1,048,576, which is still accepted.
  auto response = llm::http::fetch(request, {.connect = 10s, .response_head = 30s, .total = 60s}, MAX_MANIFEST_BYTES + 1);
  if (!response) return std::unexpected(fmt::format("the update manifest could not be fetched from {}: {}", core::util::masked_address(settings.endpoint), response.error()));
  if (response->status != 200)
    return std::unexpected(fmt::format("the update manifest at {} answered HTTP {}", core::util::masked_address(settings.endpoint), response->status));
  if (response->body.size() > MAX_MANIFEST_BYTES)
    return std::unexpected(fmt::format("the update manifest at {} is larger than 1 MiB", core::util::masked_address(settings.endpoint)));
  return std::move(response->body);
}

std::expected<UpdateOffer, std::string> read_manifest(std::string_view text, std::string_view platform) {
  auto parsed = core::json::parse(text);
  // Text that does not parse becomes a null value, which the object test below refuses, so both
  // cases share one message.
  const json manifest = parsed ? std::move(*parsed) : json();
  // A member of the wrong type is treated like an absent one, so a numeric "version" gives the
  // same refusal as none.
  const auto field = [](const json& object, const char* key) -> std::optional<std::string> {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  if (!manifest.is_object()) return std::unexpected(std::string("it is not a JSON object"));
  const auto version = field(manifest, "version");
  if (!version) return std::unexpected(std::string("it has no \"version\" text"));
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return std::unexpected(std::string("it has no \"platforms\" object"));
  // The match is exact, so the platform text must be spelled just as the manifest spells its key.
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) return std::unexpected(fmt::format("it offers nothing for {}", platform));
  const auto url = field(*entry, "url");
  const auto signature = field(*entry, "signature");
  if (!url || !signature) return std::unexpected(fmt::format("its {} entry lacks \"url\" or \"signature\"", platform));
  // Notes are the one optional member and fall back to empty text; the other three were required
  // above.
  return UpdateOffer{.version = *version, .body = field(manifest, "notes").value_or(""), .url = *url, .signature = *signature};
}

std::expected<std::string, std::string> download(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                 const UpdateProgress& progress, const StopCheck& stop) {
  // The address comes from the manifest, not from the settings, so it needs its own scheme test.
  if (!offer.url.starts_with("https://"))
    return std::unexpected(fmt::format("the update's download address must be https, not {} — nothing was installed", core::util::masked_address(offer.url)));
  const llm::http::Request request{.url = offer.url, .ca_file = settings.ca_file, .https_only = true};
  auto stream = llm::http::ResponseStream::open(request, settings.download_limits, stop);
  if (!stream) return std::unexpected(fmt::format("the update could not be downloaded from {}: {}", core::util::masked_address(offer.url), stream.error()));
  if (stream->status() != 200)
    return std::unexpected(fmt::format("the update's download at {} answered HTTP {}", core::util::masked_address(offer.url), stream->status()));
  const auto length = declared_length(stream->content_length());
  // Refuses an oversized file before any of it is read; the loop below still counts, since the
  // header may be absent or wrong.
  if (length && *length > MAX_PROGRAM_BYTES)
    return std::unexpected(fmt::format("the update's download declares {} bytes, more than a program file can be", *length));
  // An unknown length is sent as null, so the receiver cannot count on a total. The callback is
  // called without a test and must hold a function, whereas stop may be empty.
  progress({{"event", "Started"}, {"data", {{"contentLength", length ? ordered_json(*length) : ordered_json(nullptr)}}}});
  std::string body;
  std::array<char, 65536> buffer{};
  while (true) {
    auto n = stream->read(buffer);
    if (!n) return std::unexpected(fmt::format("the update's download broke off: {} — nothing was installed", n.error()));
    if (*n == 0) break;
    // Tested before the append, so the body never grows past the limit, whatever length was
    // declared.
    if (body.size() + *n > MAX_PROGRAM_BYTES)
      return std::unexpected(std::string("the update's download is larger than a program file can be"));
    body.append(buffer.data(), *n);
    progress({{"event", "Progress"}, {"data", {{"chunkLength", *n}}}});
    if (stop && stop()) return std::unexpected(std::string("the update was abandoned — nothing was installed"));
  }
  return body;
}

// ".{program}.update-" and then replace_file's own "{pid}-{counter}-{nanoseconds}".
std::string staged_prefix(const std::filesystem::path& program) {
  // Writing and sweeping both take the prefix from here; if they differed, leftovers would no
  // longer be found. A program named "app" gives ".app.update-".
  return fmt::format(".{}.update-", program.filename().string());
}

std::string replace_failure_text(const std::filesystem::path& target, const core::os::ReplaceFailure& failure) {
  using Step = core::os::ReplaceStep;
  const std::string error = core::os::error_text(failure.error);
  const auto staged_could_not_be = [&](std::string_view step) {
    return fmt::format("the update could not be {} ({}): {} — nothing was installed", step, failure.temporary.string(), error);
  };
  // Failures to create or close name the target, the middle steps name the temporary copy, and a
  // failed rename names the target again, since that is the file that could not be changed.
  switch (failure.step) {
    case Step::Create:
    case Step::Close: return fmt::format("the update could not be written beside {}: {}", target.string(), error);
    case Step::Write: return staged_could_not_be("written");
    case Step::Chmod: return staged_could_not_be("given the program's permissions");
    case Step::Flush: return staged_could_not_be("flushed to disk");
    case Step::Rename: return fmt::format("the update could not replace {}: {} — nothing was installed", target.string(), error);
  }
  return error;
}

}  // namespace

UpdaterSettings built_in_settings() {
  return {.endpoint = VELLUMO_UPDATER_ENDPOINT, .public_key = VELLUMO_UPDATER_PUBLIC_KEY};
}

std::expected<UpdaterSettings, std::string> load_settings(const std::filesystem::path& file) {
  UpdaterSettings settings = built_in_settings();
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened leaves the built-in settings in force; only one that opens and
  // then proves unusable is an error.
  if (!in) return settings;
  std::stringstream text;
  text << in.rdbuf();
  auto read = core::json::parse(text.str());
  const json parsed = read ? std::move(*read) : json();
  if (!parsed.is_object()) return std::unexpected(fmt::format("{} is not a JSON object — no update was looked for", file.string()));
  // The two keys are independent, so a file may override one and keep the other built in. An empty
  // string counts as an override, and the check for updates then reports that updates are off.
  for (auto [key, into] : {std::pair{"endpoint", &settings.endpoint}, std::pair{"public_key", &settings.public_key}}) {
    const auto found = parsed.find(key);
    if (found == parsed.end()) continue;
    if (!found->is_string()) return std::unexpected(fmt::format("\"{}\" in {} is not text — no update was looked for", key, file.string()));
    *into = found->get<std::string>();
  }
  return settings;
}

std::string current_platform() {
  // Zeroed first, so a failed uname leaves an empty machine name and the result is "linux-", not
  // stray memory. A machine reported as "arm64" gives "linux-aarch64".
  utsname name{};
  uname(&name);
  const std::string_view machine = name.machine;
  return fmt::format("linux-{}", machine == "arm64" ? "aarch64" : machine);
}

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                        std::string_view current,
                                                                        std::string_view platform) {
  // Settings and key are tested before the network is used, so a bad key is reported without a
  // request. Later code also relies on the key having parsed here.
  if (auto ok = usable(settings); !ok) return std::unexpected(ok.error());
  if (auto key = parse_public_key(settings.public_key); !key) return std::unexpected(key.error());
  auto text = fetch_manifest(settings);
  if (!text) return std::unexpected(text.error());
  auto offer = read_manifest(*text, platform);
  if (!offer) return std::unexpected(fmt::format("the update manifest at {} is not usable: {}", core::util::masked_address(settings.endpoint), offer.error()));
  const auto offered = parse_version(offer->version);
  const auto running = parse_version(current);
  if (!offered) return std::unexpected(fmt::format("the update manifest at {} names no version: '{}'", core::util::masked_address(settings.endpoint), offer->version));
  // A running version that cannot be parsed also gives no offer, because there is nothing to
  // compare with; an unreadable offered version is an error instead.
  if (!running || !is_newer(*offered, *running)) return std::nullopt;  // the same, or a downgrade
  return std::move(*offer);
}

std::string trusted_comment_for(std::string_view version, std::string_view platform) {
  return fmt::format("vellumo-desktop {} {}", version, platform);
}

std::expected<void, std::string> install_update(const UpdaterSettings& settings, std::string_view approved,
                                                std::string_view current, std::string_view platform,
                                                const std::filesystem::path& program, const UpdateProgress& progress,
                                                const StopCheck& stop) {
  // Fetches the manifest anew, so the address and signature used below come from this answer and
  // not from the one the person saw.
  auto offer = check_for_update(settings, current, platform);
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return std::unexpected(fmt::format("there is no version newer than v{} on offer — nothing was installed", current));
  // Compared as text and not as parsed versions, so another spelling of the same version is
  // refused as well.
  if ((*offer)->version != approved)
    return std::unexpected(fmt::format(
        "the update on offer changed from '{}' to '{}' since it was shown — nothing was installed; look for updates again",
        core::util::excerpt(approved), core::util::excerpt((*offer)->version)));
  const auto key = parse_public_key(settings.public_key);  // checked by check_for_update
  auto file = download(settings, **offer, progress, stop);
  if (!file) return std::unexpected(file.error());
  // Checks the very buffer that is written later, so the file cannot change between the check and
  // the replacement.
  auto comment = verify_minisign(*key, (*offer)->signature, *file);
  if (!comment) return std::unexpected(fmt::format("{} — nothing was installed", comment.error()));
  // The signature vouches for the comment, not for the manifest: an old release, another
  // platform's build or another program is genuinely signed too.
  const std::string wanted = trusted_comment_for(core::util::excerpt((*offer)->version), platform);
  // The comparison uses the full version text; the shortened one serves only the message, as two
  // different long versions could share an excerpt.
  if (*comment != trusted_comment_for((*offer)->version, platform))
    return std::unexpected(fmt::format("the update's signature vouches for '{}', not for '{}' — nothing was installed",
                                       core::util::excerpt(*comment), wanted));
  // The last chance to stop: verification has taken time since the download loop last asked, and
  // the replacement itself is not interrupted.
  if (stop && stop()) return std::unexpected(std::string("the update was abandoned — nothing was installed"));
  if (auto replaced = replace_file(program, *file); !replaced) return std::unexpected(replaced.error());
  progress({{"event", "Finished"}});
  return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  // Read before the replacement, while the old file is still there. Mode 0664 becomes 0644 and
  // 0700 stays as it is; a target that cannot be examined gets 0755.
  struct stat current {};
  // The old file's bits, but never setuid, setgid, sticky or writable by others.
  const mode_t mode = core::os::os().stat(target.c_str(), &current) == 0 ? (current.st_mode & 0755) : 0755;
  // Done before this update's own temporary copy exists, so the sweep cannot come across it.
  sweep_stale_copies(target);
  const auto replaced = core::os::replace_file(target, bytes, {.temporary_prefix = staged_prefix(target), .mode = mode});
  if (!replaced) return std::unexpected(replace_failure_text(target, replaced.error()));
  // The rename has succeeded by now, so unlike the failure above this one comes with the new file
  // already in place.
  if (const int error = replaced->folder_flush_error; error != 0)
    return std::unexpected(fmt::format("the update replaced {}, but its folder could not be flushed to disk: {} — the "
                                       "change may not survive a power loss",
                                       target.string(), core::os::error_text(error)));
  return {};
}

void sweep_stale_copies(const std::filesystem::path& program) {
  const std::string prefix = staged_prefix(program);
  // Equality with the whole prefix limits the sweep to copies of this program, even when other
  // programs in the folder leave similar ones.
  core::os::remove_abandoned_temporaries(program.parent_path(), [&](std::string_view candidate) { return candidate == prefix; });
}

}  // namespace updater
