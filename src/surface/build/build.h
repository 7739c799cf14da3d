// Building a surface repository with bun in four fixed steps (find the toolchain, install the
// dependencies, run the build task, check the bundle in "dist"), every program's output in one
// log, and the built bundle's surface.json rewritten in normalized form. Nothing is installed.
#pragma once

#include "core/core_error.h"
#include "surface/install/bundle.h"
#include "surface/manifest/manifest.h"
#include "surface/process/exec.h"
#include "surface/toolchain/tool_env.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace surface::build {

enum class BuildStep { Toolchain, Install, Build, Verify };

std::string_view step_word(BuildStep step);   // "toolchain", "install", "build", "verify"
std::string_view step_label(BuildStep step);  // the log's step header: "find the toolchain", ...

// Each program step may record this much output in the log.
constexpr std::uint64_t STEP_OUTPUT_BYTES = 4'194'304;

struct SurfaceBuildReport {
  std::filesystem::path folder = {};       // canonical
  std::filesystem::path bundle_root = {};  // folder/dist
  std::filesystem::path log_path = {};
  std::vector<std::pair<BuildStep, process::StepRun>> steps = {};
  std::vector<install::bundle::BundleFile> entries = {};  // empty until the bundle check passed
  std::optional<manifest::SurfaceManifest> manifest = {};   // the normalized manifest of the built bundle
  std::optional<BuildStep> failed_step = {};
};

// Runs the build; a step that fails, is refused or is stopped is a report with `failed_step`,
// not an error. Errors (Surface, at the folder): the folder cannot be opened or is no folder, a
// step's program cannot start, the normalized manifest cannot be written.
core::Result<SurfaceBuildReport> build_surface_with(const std::filesystem::path& folder,
                                                    const std::filesystem::path& log_path,
                                                    const std::optional<std::filesystem::path>& bun,
                                                    const toolchain::ToolEnv& env, const process::StopFlag& stop = {});

// data_dir/logs/surface-builds/{id}.log
std::filesystem::path build_log_path(const std::filesystem::path& data_dir, std::string_view id);

struct Installable {
  manifest::SurfaceManifest manifest = {};  // normalized
  std::vector<install::bundle::BundleFile> entries = {};
};

// The bundle read within the install limits, its manifest normalized, every declared program
// shipped; otherwise the message.
std::expected<Installable, std::string> read_installable(const std::filesystem::path& bundle_root);

struct BundleCheck {
  process::StepRun run = {};
  std::optional<Installable> installable = {};  // when the check passed
};

// The verify step: runs no program and writes nothing to the log.
BundleCheck inspect_bundle(const std::filesystem::path& bundle_root, const std::filesystem::path& log_path);

// Writes the manifest to bundle_root/surface.json, pretty with two spaces and one final "\n".
std::expected<void, std::string> persist_normalized(const std::filesystem::path& bundle_root,
                                                    const manifest::SurfaceManifest& manifest);

// Appends the step; true when the build goes on, otherwise `failed_step` is set.
bool record(SurfaceBuildReport& report, BuildStep step, process::StepRun run);

// Records a toolchain step that ran no program, with the refusal as its detail, and stops.
void refuse_before_running(SurfaceBuildReport& report, std::string refusal);

}  // namespace surface::build
