// Downloading the curated index: https only, TLS verified, no redirect followed, a connection,
// a response-head and a total time limit, and the body bounded by the index's byte limit.
#pragma once

#include "surface/curated_index/index.h"

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace surface::curated_index::fetch {

// The published index of official surfaces.
inline constexpr std::string_view CURATED_INDEX_URL =
    "https://raw.githubusercontent.com/vellumo-app/surfaces/main/index.json";

struct FetchOptions {
  std::string ca_file = {};  // a CA bundle to trust instead of the system's; tests only
};

// The accepted index and the exact text it was read from, or the message.
std::expected<std::pair<RegistryIndex, std::string>, std::string> fetch_index_with_source(std::string_view address,
                                                                                         const FetchOptions& options = {});

}  // namespace surface::curated_index::fetch
