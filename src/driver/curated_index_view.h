// The curated index as the model and the command line see it: where it came from, the door
// vocabulary, and one row per official surface.
#pragma once

#include "surface/curated_index/cache.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::curated_index {

struct RegistrySurfaceView {
  std::string id = {};
  std::string name = {};
  std::string repo = {};
  std::string url = {};
  std::optional<std::string> ref_name = {};
  std::string description = {};
  std::vector<std::string> doors = {};
};
template <class F>
void visit_fields(const RegistrySurfaceView& v, F&& field) {
  field("id", v.id);
  field("name", v.name);
  field("repo", v.repo);
  field("url", v.url);
  field("ref_name", v.ref_name);
  field("description", v.description);
  field("doors", v.doors);
}

struct RegistryView {
  std::string source = {};
  bool cached = false;
  std::optional<std::uint64_t> cached_at = {};
  std::string note = {};
  std::optional<std::string> fetch_error = {};
  std::string index_url = {};
  std::vector<std::string> doors = {};
  std::vector<RegistrySurfaceView> surfaces = {};
};
template <class F>
void visit_fields(const RegistryView& v, F&& field) {
  field("source", v.source);
  field("cached", v.cached);
  field("cached_at", v.cached_at);
  field("note", v.note);
  field("fetch_error", v.fetch_error);
  field("index_url", v.index_url);
  field("doors", v.doors);
  field("surfaces", v.surfaces);
}

// The curated index as fetched now, or cached, or nothing; blocks for the download.
::surface::curated_index::cache::RegistrySnapshot snapshot(const std::filesystem::path& data_dir);

RegistryView registry_view(const ::surface::curated_index::cache::RegistrySnapshot& snapshot);

// The answer of surface_create for an id the curated index already holds: nothing is scaffolded,
// and the model is pointed at cloning it, which is the person's call.
struct ExistingOfficialView {
  std::string surface_id = {};
  bool created = false;
  nlohmann::json official = nullptr;    // the entry as OfficialLookup writes it
  nlohmann::json next_steps = nullptr;  // {"ask_the_human", "clone_with"}
};
template <class F>
void visit_fields(const ExistingOfficialView& v, F&& field) {
  field("surface_id", v.surface_id);
  field("created", v.created);
  field("official", v.official);
  field("next_steps", v.next_steps);
}

ExistingOfficialView existing_official(const ::surface::curated_index::OfficialLookup& lookup);

// The first index entry whose id equals the trimmed id byte for byte, as a lookup; none otherwise.
std::optional<::surface::curated_index::OfficialLookup> find_official(const ::surface::curated_index::cache::RegistrySnapshot& snapshot,
                                                               std::string_view id);

}  // namespace driver::curated_index
