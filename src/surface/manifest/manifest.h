// The surface manifest, "surface.json": the record, its reader and closed-world rules, the
// surface-id test every layer shares, and the compact and pretty writers.
// Values are held exactly as written; each rule tests its value trimmed.
#pragma once

#include "core/core_error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surface::manifest {

struct SurfaceContribution {
  std::string slot = {};
  std::string title = {};
  std::string icon = {};
};
template <class F> void visit_fields(const SurfaceContribution& v, F&& field) {
  field("slot", v.slot); field("title", v.title); field("icon", v.icon);
}

struct SurfaceBackend {
  std::string command = {};  // bundle-relative program path
  std::vector<std::string> args = {};
};
template <class F> void visit_fields(const SurfaceBackend& v, F&& field) {
  field("command", v.command); field("args", v.args);
}

// The same shape as the backend: the method table with a person in front of it.
struct SurfaceCli {
  std::string command = {};
  std::vector<std::string> args = {};
};
template <class F> void visit_fields(const SurfaceCli& v, F&& field) {
  field("command", v.command); field("args", v.args);
}

struct SurfaceManifest {
  std::string id = {};
  std::string name = {};
  std::string version = {};
  std::string entry = {};
  std::string description = {};
  std::vector<SurfaceContribution> contributes = {};
  std::optional<SurfaceBackend> backend = {};
  std::vector<std::string> methods = {};
  std::optional<SurfaceCli> cli = {};

  // The first rule the manifest breaks, as a Surface error at `manifest_path`.
  core::Result<void> validate(const std::filesystem::path& manifest_path) const;
};
template <class F> void visit_fields(const SurfaceManifest& v, F&& field) {
  field("id", v.id); field("name", v.name); field("version", v.version); field("entry", v.entry);
  field("description", v.description); field("contributes", v.contributes); field("backend", v.backend);
  field("methods", v.methods); field("cli", v.cli);
}

// Reads and validates; the path is only named in messages. A reader refusal reads
// "not a valid surface manifest: {reader error} at line L column C".
core::Result<SurfaceManifest> parse_manifest(std::string_view text, const std::filesystem::path& manifest_path);

// 1 to 64 bytes of a-z, 0-9 and inner single dashes. Does not trim, and knows no built-in ids.
bool is_kebab_id(std::string_view text);

// 2 to 4 dot-separated segments of a-z, 0-9 and '_' (not first), at most 64 bytes. Does not trim.
bool is_method_name(std::string_view text);

// The trimmed value is not empty and has at most `max` characters.
core::Result<void> check_text(const std::filesystem::path& manifest_path, std::string_view label, std::string_view value,
                              std::size_t max);

// The trimmed value is a plain bundle-relative path: no leading slash, backslash, colon, or
// empty, "." or ".." segment.
core::Result<void> check_relative_path(const std::filesystem::path& manifest_path, std::string_view label,
                                       std::string_view value);

// Two names are equal after trimming (exact comparison).
bool has_duplicates(const std::vector<std::string>& names);

core::CoreError invalid(const std::filesystem::path& manifest_path, std::string message);

// All nine keys in declaration order, null for an absent backend or cli; no white space.
std::string to_compact_json(const SurfaceManifest& manifest);
// The same, one member or element a line, indented by `indent` spaces a level; no final newline.
std::string to_pretty_json(const SurfaceManifest& manifest, int indent);

}  // namespace surface::manifest
