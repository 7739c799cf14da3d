// The manifest's JSON form: read through the strict reader (closed world, duplicates refused,
// the array form of records), written field by field in declaration order.
#include "surface/manifest/manifest.h"

#include "core/json/strict_record.h"
#include "core/json/view_json.h"

namespace surface::manifest {
namespace {

namespace strict = core::json::strict;
using strict::JsonResult;
using strict::Value;

// A field's position here is the number read_field switches on, so the two must keep the same
// order. The flag marks a key that must be present; one that is left out keeps its default in the
// record.
const strict::Field MANIFEST_FIELDS[] = {
    {"id", true},           {"name", true},     {"version", true}, {"entry", true}, {"description", false},
    {"contributes", false}, {"backend", false}, {"methods", false}, {"cli", false},
};
const strict::Field CONTRIBUTION_FIELDS[] = {{"slot", true}, {"title", true}, {"icon", true}};
// Shared by backend and cli: 0 is the command and 1 the args, the numbers assign_program tests.
const strict::Field PROGRAM_FIELDS[] = {{"command", true}, {"args", false}};

// The target changes only when the value could be read; on a refusal the reader's error goes up as
// it is.
JsonResult<void> assign(std::string& out, const Value& value) {
  auto text = strict::read_string(value);
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}

JsonResult<void> assign(std::vector<std::string>& out, const Value& value) {
  auto texts = strict::read_strings(value);
  if (!texts) return std::unexpected(texts.error());
  out = std::move(*texts);
  return {};
}

// A backend or a cli: null means absent.
template <class Program>
JsonResult<void> assign_program(std::optional<Program>& out, const Value& value, std::string_view record) {
  if (value.kind == Value::Kind::Null) {
    out.reset();
    return {};
  }
  // Filled on the side, so a refused record leaves `out` as it was.
  Program program;
  auto read = strict::read_record(value, record, PROGRAM_FIELDS, [&](std::size_t field, const Value& v) {
    return field == 0 ? assign(program.command, v) : assign(program.args, v);
  });
  if (!read) return read;
  out = std::move(program);
  return {};
}

JsonResult<SurfaceContribution> read_contribution(const Value& value) {
  SurfaceContribution contribution;
  auto read = strict::read_record(value, "struct SurfaceContribution", CONTRIBUTION_FIELDS, [&](std::size_t field, const Value& v) {
    return assign(field == 0 ? contribution.slot : field == 1 ? contribution.title : contribution.icon, v);
  });
  if (!read) return std::unexpected(read.error());
  return contribution;
}

// Reads the entries in order and stops at the first refused one. How many there may be is left to
// validate, so an empty array is accepted here.
JsonResult<void> assign_contributions(std::vector<SurfaceContribution>& out, const Value& value) {
  if (value.kind != Value::Kind::Array) return std::unexpected(strict::invalid_type(value, "a sequence"));
  out.clear();
  for (const auto& item : value.items) {
    auto contribution = read_contribution(item);
    if (!contribution) return std::unexpected(contribution.error());
    out.push_back(std::move(*contribution));
  }
  return {};
}

JsonResult<void> read_field(SurfaceManifest& m, std::size_t field, const Value& value) {
  switch (field) {
    case 0: return assign(m.id, value);
    case 1: return assign(m.name, value);
    case 2: return assign(m.version, value);
    case 3: return assign(m.entry, value);
    case 4: return assign(m.description, value);
    case 5: return assign_contributions(m.contributes, value);
    case 6: return assign_program(m.backend, value, "struct SurfaceBackend");
    case 7: return assign(m.methods, value);
    // Field 8, the cli. A field added to the table needs its own case, or it lands here and is
    // read as a program.
    default: return assign_program(m.cli, value, "struct SurfaceCli");
  }
}

// Checks form only. A manifest without `contributes` is read with an empty list, and validate then
// refuses it with 'got 0'.
JsonResult<SurfaceManifest> read_manifest(std::string_view text) {
  auto value = strict::parse(text);
  if (!value) return std::unexpected(value.error());
  SurfaceManifest manifest;
  auto read = strict::read_record(*value, "struct SurfaceManifest", MANIFEST_FIELDS,
                                  [&](std::size_t field, const Value& v) { return read_field(manifest, field, v); });
  if (!read) return std::unexpected(read.error());
  return manifest;
}

}  // namespace

// Two gates in order: the reader on the text, then validate on the values. The result keeps its
// values untrimmed, so a caller that uses one trims it first, as create_bundle does with the
// entry.
core::Result<SurfaceManifest> parse_manifest(std::string_view text, const std::filesystem::path& manifest_path) {
  auto manifest = read_manifest(text);
  if (!manifest) return std::unexpected(invalid(manifest_path, "not a valid surface manifest: " + manifest.error().text()));
  auto valid = manifest->validate(manifest_path);
  if (!valid) return std::unexpected(valid.error());
  return std::move(*manifest);
}

std::string to_compact_json(const SurfaceManifest& manifest) { return core::json::compact(core::json::to_ordered(manifest)); }

std::string to_pretty_json(const SurfaceManifest& manifest, int indent) {
  // The false keeps non-ASCII text as it is instead of writing escapes, and `replace` puts U+FFFD
  // for bytes that are not valid UTF-8, where the default handler would throw.
  return core::json::to_ordered(manifest).dump(indent, ' ', false, core::json::Ordered::error_handler_t::replace);
}

}  // namespace surface::manifest
