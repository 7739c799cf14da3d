// The self-updater: reads the manifest "latest.json" from an https address, offers a version
// only when it is newer than the running one, downloads the program file of this platform with
// progress, checks its minisign signature, whose trusted comment must name that very version
// and platform (the manifest itself is signed by nothing), and only then puts it in place of the
// program file.
#pragma once

#include "llm/http/http_client.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

struct UpdaterSettings {
  std::string endpoint = {};    // the https address of "latest.json"
  std::string public_key = {};  // the Base64 text of a minisign public-key file
  std::string ca_file = {};     // a CA bundle trusted instead of the system's (tests)
  // A download that stalls or drags on ends in a refusal rather than an endless "Downloading…".
  llm::http::Limits download_limits = {.connect = std::chrono::seconds(15),
                                       .response_head = std::chrono::seconds(60),
                                       .total = std::chrono::minutes(30),
                                       .low_speed_bytes = 1024,
                                       .low_speed_time = std::chrono::seconds(60)};
};

// The offer of a newer version, as the manifest states it.
struct UpdateOffer {
  std::string version = {};
  std::string body = {};  // the release notes
  std::string url = {};
  std::string signature = {};  // the .minisig file, in Base64
};

// A progress event for the page: {"event": "Started", "data": {"contentLength": n or null}},
// then {"event": "Progress", "data": {"chunkLength": n}} per piece, {"event": "Finished"} last.
using UpdateProgress = std::function<void(const nlohmann::ordered_json& event)>;
// Asked between pieces of the download; true abandons it and nothing is replaced.
using StopCheck = std::function<bool()>;

// The settings built into the program; a release build gives both.
UpdaterSettings built_in_settings();
// The built-in settings, with "endpoint" and "public_key" of the JSON object in `file` in their
// place when it has them; a missing file keeps the built-in ones, a damaged one is refused.
std::expected<UpdaterSettings, std::string> load_settings(const std::filesystem::path& file);

// This build's key in the manifest's "platforms": "linux-x86_64", "linux-aarch64", ….
std::string current_platform();

// The newer version on offer; none when the manifest's version is not newer than `current`.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                        std::string_view current,
                                                                        std::string_view platform);

// What a release's signature must carry as its trusted comment: "vellumo-desktop {version}
// {platform}", the version exactly as the manifest writes it.
std::string trusted_comment_for(std::string_view version, std::string_view platform);

// Installs `approved`, the version the person was offered: checks again and refuses when the
// manifest no longer offers exactly that version, downloads its file, verifies it and that its
// trusted comment names that version on `platform`, and replaces `program` with it. Every
// failure leaves `program` as it was.
std::expected<void, std::string> install_update(const UpdaterSettings& settings, std::string_view approved,
                                                std::string_view current, std::string_view platform,
                                                const std::filesystem::path& program, const UpdateProgress& progress,
                                                const StopCheck& stop = {});

// Writes `bytes` beside `target` with its permission bits masked to 0755, flushed to disk, then
// renames it over `target`: a reader sees the old file or the new one, never a part. A failed
// flush of the folder after the rename is reported too.
std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes);

// Removes the hidden copies beside `program` that killed updates left before their rename:
// those whose writer no longer holds its lock on them (core/os/replace_file.h).
void sweep_stale_copies(const std::filesystem::path& program);

}  // namespace updater
