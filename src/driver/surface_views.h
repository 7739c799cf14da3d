// The views of installed surfaces as the page shows them, the command line prints them and the
// model reads them, each with its fields in the order its JSON writes them.
#pragma once

#include "surface/install/install_rows.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace driver::surface {

struct SurfaceContributionView {
  std::string slot = {};
  std::string title = {};
  std::string icon = {};
};
template <class F> void visit_fields(const SurfaceContributionView& v, F&& field) {
  field("slot", v.slot); field("title", v.title); field("icon", v.icon);
}

struct SurfaceOriginView {
  std::string kind = {};                       // "local" or "git"
  std::optional<std::string> repo = {};        // git: owner/name
  std::optional<std::string> commit = {};      // git, when known
  std::optional<std::string> workbench = {};   // git
  bool dirty = false;
  std::string description = {};                // a local origin's folder is shown only here
};
template <class F> void visit_fields(const SurfaceOriginView& v, F&& field) {
  field("kind", v.kind); field("repo", v.repo); field("commit", v.commit); field("workbench", v.workbench);
  field("dirty", v.dirty); field("description", v.description);
}

struct SurfaceView {
  std::string surface_id = {};
  std::string name = {};
  std::string version = {};
  std::string install_dir = {};
  std::string entry = {};
  std::vector<SurfaceContributionView> contributes = {};
  bool has_backend = false;
  std::vector<std::string> methods = {};
  std::uint64_t installed_at = 0;  // seconds since 1970
  SurfaceOriginView origin = {};
};
template <class F> void visit_fields(const SurfaceView& v, F&& field) {
  field("surface_id", v.surface_id); field("name", v.name); field("version", v.version);
  field("install_dir", v.install_dir); field("entry", v.entry); field("contributes", v.contributes);
  field("has_backend", v.has_backend); field("methods", v.methods); field("installed_at", v.installed_at);
  field("origin", v.origin);
}

struct SurfacesView {
  std::string trust = {};
  std::string install_dir = {};
  std::vector<SurfaceView> surfaces = {};
};
template <class F> void visit_fields(const SurfacesView& v, F&& field) {
  field("trust", v.trust); field("install_dir", v.install_dir); field("surfaces", v.surfaces);
}

struct SurfaceWorkbenchView {
  std::string surface_id = {};
  std::string folder = {};
  bool removed = false;
  std::string note = {};
};
template <class F> void visit_fields(const SurfaceWorkbenchView& v, F&& field) {
  field("surface_id", v.surface_id); field("folder", v.folder); field("removed", v.removed); field("note", v.note);
}

struct SurfaceFileView {
  std::string surface_id = {};
  std::string path = {};  // the checked bundle-relative path
  std::uint64_t bytes = 0;
  std::string text = {};
};
template <class F> void visit_fields(const SurfaceFileView& v, F&& field) {
  field("surface_id", v.surface_id); field("path", v.path); field("bytes", v.bytes); field("text", v.text);
}

// The row's view from its stored manifest; "the stored manifest of surface '{id}' no longer
// parses: {error}" when that manifest is refused now.
std::expected<SurfaceView, std::string> surface_view(const ::surface::install::SurfaceInstallRow& row);

SurfaceOriginView surface_origin_view(const ::surface::install::Origin& origin);

}  // namespace driver::surface
