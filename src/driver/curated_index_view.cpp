/*
 * Converts registry snapshots into the values that callers show or send on. registry_view and
 * find_official both build an OfficialLookup from an entry and its snapshot, so a listed row and a
 * single match come from the same data. existing_official takes such a lookup and wraps it in an
 * answer that creates nothing and proposes a clone.
 */
#include "driver/curated_index_view.h"

#include "core/util/text.h"
#include "surface/curated_index/fetch.h"

#include <fmt/format.h>

namespace driver::curated_index {

::surface::curated_index::cache::RegistrySnapshot snapshot(const std::filesystem::path& data_dir) {
  return ::surface::curated_index::cache::load_live(data_dir);
}

RegistryView registry_view(const ::surface::curated_index::cache::RegistrySnapshot& snapshot) {
  // cached follows from the source text alone: it is true for "cache" and false for every other
  // source.
  RegistryView view{.source = snapshot.source,
                    .cached = snapshot.source == "cache",
                    .cached_at = snapshot.cached_at,
                    .note = snapshot.note,
                    .fetch_error = snapshot.fetch_error,
                    .index_url = std::string(::surface::curated_index::fetch::CURATED_INDEX_URL),
                    .doors = {::surface::curated_index::HOST_DOORS.begin(), ::surface::curated_index::HOST_DOORS.end()}};
  // Rows keep the order of the index entries.
  for (const auto& entry : snapshot.index.entries) {
    const auto lookup = ::surface::curated_index::OfficialLookup::of(entry, snapshot);
    view.surfaces.push_back({lookup.id, lookup.name, lookup.repo, lookup.url, lookup.ref_name, lookup.description, lookup.doors});
  }
  return view;
}

ExistingOfficialView existing_official(const ::surface::curated_index::OfficialLookup& lookup) {
  // Without a ref name the clone arguments still carry the "ref" key, with a JSON null as its
  // value.
  const auto ref = lookup.ref_name ? nlohmann::json(*lookup.ref_name) : nlohmann::json(nullptr);
  nlohmann::json next_steps = {
      {"ask_the_human",
       fmt::format("'{}' is an official surface ({}). Cloning and installing it is the human's call, so nothing was "
                   "scaffolded. Tell the human what it is and what it declares, then clone it if they want it.",
                   lookup.id, lookup.repo)},
      {"clone_with", {{"arguments", {{"ref", ref}, {"url", lookup.url}}}, {"tool", "surface_clone"}}}};
  // to_json returns text, so it is parsed again to nest the entry as an object instead of a quoted
  // string. parse throws if that text is not valid JSON.
  return {.surface_id = lookup.id,
          .created = false,
          .official = nlohmann::json::parse(lookup.to_json()),
          .next_steps = std::move(next_steps)};
}

std::optional<::surface::curated_index::OfficialLookup> find_official(const ::surface::curated_index::cache::RegistrySnapshot& snapshot,
                                                               std::string_view id) {
  // Only the caller's id is trimmed: " notes " finds "notes", but "Notes" does not.
  const std::string_view wanted = core::util::trim(id);
  for (const auto& entry : snapshot.index.entries)
    if (entry.id == wanted) return ::surface::curated_index::OfficialLookup::of(entry, snapshot);
  return std::nullopt;
}

}  // namespace driver::curated_index
