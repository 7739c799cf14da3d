/*
 * Turns index text into checked entries in two stages. The strict JSON reader first fills raw
 * records that keep each string as written, then check_entry trims and tests one raw record at a
 * time and builds the official entry from it. parse_index drives both stages, adds the rules that
 * span the whole index (version, count, unique ids) and returns at the first failure with the
 * message wrapped by refused. The entries keep the order they have in the text.
 */
#include "surface/curated_index/index.h"

#include "core/json/strict_record.h"
#include "core/util/text.h"
#include "surface/manifest/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace surface::curated_index {

namespace {

namespace strict = core::json::strict;

// An entry as written, before its rules.
struct RawEntry {
  std::string id, name, repo;
  // Unset when the field is null; check_entry then treats it like an empty text.
  std::optional<std::string> ref;
  std::string description;
  std::vector<std::string> doors;
};

// The position in this table is the field number the reader's callback gets: version is 0,
// surfaces is 1.
constexpr strict::Field INDEX_FIELDS[] = {{"version"}, {"surfaces"}};
// read_entry relies on this order: ref is 3 and doors is 5. Moving or inserting a field means
// changing those numbers and the targets array too.
constexpr strict::Field ENTRY_FIELDS[] = {{"id"},           {"name"},           {"repo"},
                                          {"ref", false},   {"description", false}, {"doors", false}};

strict::JsonResult<RawEntry> read_entry(const strict::Value& value) {
  RawEntry entry;
  auto read = strict::read_record(value, "struct RawEntry", ENTRY_FIELDS, [&](std::size_t field, const strict::Value& v) -> strict::JsonResult<void> {
    // The one list among the fields. It has to return here, because the targets array below has no
    // slot 5.
    if (field == 5) {
      auto doors = strict::read_strings(v);
      if (!doors) return std::unexpected(doors.error());
      entry.doors = std::move(*doors);
      return {};
    }
    if (field == 3 && v.kind == strict::Value::Kind::Null) return {};
    auto text = strict::read_string(v);
    if (!text) return std::unexpected(text.error());
    // Indexed by field number. The null at slot 3 keeps description at slot 4; ref is optional and
    // takes the branch of its own, so that null is not dereferenced.
    std::string* targets[] = {&entry.id, &entry.name, &entry.repo, nullptr, &entry.description};
    if (field == 3) entry.ref = std::move(*text);
    else *targets[field] = std::move(*text);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return entry;
}

struct RawIndex {
  // Checked against 1 in parse_index and not copied on: the accepted index keeps its own default
  // of 1.
  std::uint64_t version = 0;
  std::vector<RawEntry> surfaces;
};

strict::JsonResult<RawIndex> read_index(const strict::Value& value) {
  RawIndex index;
  auto read = strict::read_record(value, "struct RawIndex", INDEX_FIELDS, [&](std::size_t field, const strict::Value& v) -> strict::JsonResult<void> {
    if (field == 0) {
      auto version = strict::read_u64(v);
      // A number too big for 32 bits is a type error, not an unsupported version: 4294967296 stops
      // here, while 2 passes and is refused by parse_index.
      if (!version || *version > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(strict::invalid_type(v, "u32"));
      index.version = *version;
      return {};
    }
    if (v.kind != strict::Value::Kind::Array) return std::unexpected(strict::invalid_type(v, "a sequence"));
    for (const auto& item : v.items) {
      auto entry = read_entry(item);
      if (!entry) return std::unexpected(entry.error());
      index.surfaces.push_back(std::move(*entry));
    }
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return index;
}

// The entry's rules in order; the first broken one is the reason.
std::expected<OfficialEntry, std::string> check_entry(const RawEntry& raw, std::size_t number) {
  // The number counts from 1. It names the entry in messages even when its id is unusable.
  const std::string label = fmt::format("entry #{}", number);
  // The trimmed id is what gets tested and stored; the kebab-case message quotes the id as
  // written.
  const std::string id(core::util::trim(raw.id));
  if (!manifest::is_kebab_id(id)) return std::unexpected(fmt::format("{} has id '{}', which is not kebab-case", label, core::util::excerpt(raw.id)));
  if (id == "surfaces" || id == "chat")
    return std::unexpected(fmt::format("{} claims the built-in id '{}', which an installed surface cannot take", label, id));
  const std::string name(core::util::trim(raw.name));
  // Counted in characters after trimming, not bytes: 64 two-byte letters take 128 bytes and still
  // fit.
  if (name.empty() || core::util::utf8_length(name) > 64)
    return std::unexpected(fmt::format("{} ('{}') needs a name of 1 to 64 characters", label, id));
  const std::string description(core::util::trim(raw.description));
  // Unlike the name, the description may be empty.
  if (core::util::utf8_length(description) > 240)
    return std::unexpected(fmt::format("{} ('{}') describes itself in more than 240 characters", label, id));
  // The field is put after the GitHub root before parsing, so it carries only what follows that
  // root. A full address there would be appended, not used instead.
  auto repo = repo::parse_github_url(fmt::format("{}{}", repo::GITHUB_WEB_ROOT, core::util::trim(raw.repo)));
  if (!repo) return std::unexpected(fmt::format("{} ('{}') does not name one repo: {}", label, id, repo.error()));
  auto ref = repo::check_ref(raw.ref.value_or(""));
  if (!ref) return std::unexpected(fmt::format("{} ('{}') names a ref this build refuses: {}", label, id, ref.error()));
  // Filled by position, in the order OfficialEntry declares its members. Swapping two of its
  // strings there would still compile and mix up the values here.
  OfficialEntry entry{id, name, *repo, description, {}, *ref};
  for (const auto& door_text : raw.doors) {
    const std::string door(core::util::trim(door_text));
    if (std::ranges::find(HOST_DOORS, door) == HOST_DOORS.end())
      return std::unexpected(fmt::format(
          "{} ('{}') asks for '{}', which is not one of the eight host doors — the index never widens that vocabulary",
          label, id, core::util::excerpt(door)));
    // Both sides are trimmed, so "host.pty" and " host.pty " count as the same door. With the
    // check above, an entry ends up with at most eight doors.
    if (std::ranges::find(entry.doors, door) != entry.doors.end())
      return std::unexpected(fmt::format("{} ('{}') lists the door '{}' twice", label, id, door));
    entry.doors.push_back(door);
  }
  return entry;
}

}  // namespace

std::string refused(std::string_view reason) {
  return fmt::format("the surface index was refused, so nothing official was taken from it: {}", reason);
}

std::expected<RegistryIndex, std::string> parse_index(std::string_view text) {
  auto value = strict::parse(text);
  // A syntax error and a wrong shape join in one result, so both get the same message below.
  auto raw = value ? read_index(*value) : std::unexpected(value.error());
  if (!raw) return std::unexpected(refused(fmt::format("it is not the index this build reads: {}", raw.error().text())));
  // Tested after the shape: a version 2 index that still reads as this shape gets this message,
  // any other gets the one above.
  if (raw->version != 1)
    return std::unexpected(refused(fmt::format("it declares index version {}, and this Vellumo reads version 1", raw->version)));
  // Exactly 64 pass. This also bounds the duplicate search below to 2016 comparisons (0 + 1 + ...
  // + 63).
  if (raw->surfaces.size() > MAX_ENTRIES)
    return std::unexpected(refused(
        fmt::format("it names {} surfaces, more than the 64 a curated index may carry", raw->surfaces.size())));
  RegistryIndex index;
  for (std::size_t i = 0; i < raw->surfaces.size(); ++i) {
    auto entry = check_entry(raw->surfaces[i], i + 1);
    if (!entry) return std::unexpected(refused(entry.error()));
    const bool taken = std::ranges::any_of(index.entries, [&](const OfficialEntry& e) { return e.id == entry->id; });
    if (taken) return std::unexpected(refused(fmt::format("it lists '{}' twice, and one id is one surface", entry->id)));
    index.entries.push_back(std::move(*entry));
  }
  return index;
}

}  // namespace surface::curated_index
