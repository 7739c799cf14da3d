// The views of a clone and a build, as the command line prints them and the model reads them.
// Key order is each `visit_fields`; the build_with and install_with objects are free-form, so
// their keys come out sorted in every form.
#pragma once

#include "core/json/view_json.h"
#include "surface/build/build.h"
#include "surface/repo/clone_run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace driver::surface {

// One logged run; a clone step shows its detail line as both step and detail.
struct SurfaceStepView {
  std::string step = {};
  bool ok = false;
  std::string detail = {};
};
template <class F>
void visit_fields(const SurfaceStepView& v, F&& field) {
  field("step", v.step);
  field("ok", v.ok);
  field("detail", v.detail);
}
using SurfaceCloneStepView = SurfaceStepView;
using SurfaceBuildStepView = SurfaceStepView;

struct SurfaceCloneView {
  std::string repo = {};
  std::string url = {};
  std::optional<std::string> ref_name = {};
  std::string folder = {};
  std::string action = {};
  std::optional<std::string> previous_head = {};
  std::optional<std::string> head = {};
  std::string log_path = {};
  std::vector<SurfaceCloneStepView> steps = {};
  core::json::Sorted build_with = core::json::Sorted::object();
};
template <class F>
void visit_fields(const SurfaceCloneView& v, F&& field) {
  field("repo", v.repo);
  field("url", v.url);
  field("ref_name", v.ref_name);
  field("folder", v.folder);
  field("action", v.action);
  field("previous_head", v.previous_head);
  field("head", v.head);
  field("log_path", v.log_path);
  field("steps", v.steps);
  field("build_with", v.build_with);
}

SurfaceCloneView surface_clone_view(const ::surface::repo::run::CloneReport& report);

struct SurfaceBuildView {
  std::string folder = {};
  std::string bundle_root = {};
  std::string log_path = {};
  bool ok = false;  // no step failed and the build produced a manifest
  std::optional<std::string> failed_step = {};
  std::vector<SurfaceBuildStepView> steps = {};
  std::optional<std::string> surface_id = {};  // the built manifest's, trimmed
  std::optional<std::string> name = {};
  std::optional<std::string> version = {};
  std::optional<std::string> entry = {};
  std::vector<std::string> programs = {};
  std::uint64_t files = 0;
  core::json::Sorted install_with = core::json::Sorted::object();
};
template <class F>
void visit_fields(const SurfaceBuildView& v, F&& field) {
  field("folder", v.folder);
  field("bundle_root", v.bundle_root);
  field("log_path", v.log_path);
  field("ok", v.ok);
  field("failed_step", v.failed_step);
  field("steps", v.steps);
  field("surface_id", v.surface_id);
  field("name", v.name);
  field("version", v.version);
  field("entry", v.entry);
  field("programs", v.programs);
  field("files", v.files);
  field("install_with", v.install_with);
}

SurfaceBuildView surface_build_view(const ::surface::build::SurfaceBuildReport& report);

}  // namespace driver::surface
