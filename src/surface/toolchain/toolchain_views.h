// The toolchain's two answers as views: what is installed (`ToolchainView`) and what one install
// run did (`InstallRunView`). Key order is each `visit_fields`.
#pragma once

#include "surface/process/exec.h"
#include "surface/toolchain/toolchain.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace surface::toolchain {

// One install run: the steps that ran, in order, up to the first that failed.
struct InstallRun {
  InstallCommand command = {};
  std::vector<process::StepRun> steps = {};
  bool ok = false;
  bool ready_after = false;
  std::optional<std::filesystem::path> off_path = {};  // where the tool landed when PATH does not reach it
};

}  // namespace surface::toolchain

namespace surface::toolchain {

struct ToolView {
  std::string tool = {};
  bool ready = false;
  std::optional<std::string> path = {};
  std::string purpose = {};
  std::string install_command = {};
  bool needs_elevation = false;
  std::string note = {};
};
template <class F>
void visit_fields(const ToolView& v, F&& field) {
  field("tool", v.tool);
  field("ready", v.ready);
  field("path", v.path);
  field("purpose", v.purpose);
  field("install_command", v.install_command);
  field("needs_elevation", v.needs_elevation);
  field("note", v.note);
}

struct ToolchainView {
  std::string os = {};
  bool ready = false;
  std::vector<std::string> missing = {};
  std::vector<ToolView> tools = {};
};
template <class F>
void visit_fields(const ToolchainView& v, F&& field) {
  field("os", v.os);
  field("ready", v.ready);
  field("missing", v.missing);
  field("tools", v.tools);
}

// One step of a run; `step` and `detail` both carry the run's detail line.
struct InstallStepView {
  std::string step = {};
  bool ok = false;
  std::string detail = {};
};
template <class F>
void visit_fields(const InstallStepView& v, F&& field) {
  field("step", v.step);
  field("ok", v.ok);
  field("detail", v.detail);
}

struct InstallRunView {
  std::string tool = {};
  std::string os = {};
  std::string command = {};
  bool needs_elevation = false;
  bool ok = false;
  bool ready_after = false;
  std::optional<std::string> path_note = {};  // after a good run the tool is not on PATH: where it is, what to add
  std::optional<std::uint64_t> failed_step = {};  // 0-based; null when every step that ran was ok
  std::string log_path = {};
  std::vector<InstallStepView> steps = {};
};
template <class F>
void visit_fields(const InstallRunView& v, F&& field) {
  field("tool", v.tool);
  field("os", v.os);
  field("command", v.command);
  field("needs_elevation", v.needs_elevation);
  field("ok", v.ok);
  field("ready_after", v.ready_after);
  field("path_note", v.path_note);
  field("failed_step", v.failed_step);
  field("log_path", v.log_path);
  field("steps", v.steps);
}

ToolchainView toolchain_view(const toolchain::ToolchainReport& report);
InstallRunView install_run_view(const toolchain::InstallRun& run);
InstallStepView step_view(const process::StepRun& run);

}  // namespace surface::toolchain
