// The backend manager: one running backend process per (surface, window scope), started on the
// first call that needs it and stopped when its window closes, its surface is reinstalled or
// removed, or the program ends. One manager exists per program run.
#pragma once

#include "core/store/store.h"
#include "surface/backend/backend_request.h"
#include "surface/manifest/manifest.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace surface::install {
struct SurfaceInstallRow;
}

namespace surface::backend {

class RunningBackend;

// The window a backend process belongs to: its trimmed label, "main" when blank.
struct BackendScope {
  std::string label = "main";

  static BackendScope make(std::string_view label);
  static BackendScope main() { return {}; }
  // The label as a file-name piece: one character for each of the label's.
  std::string slug() const;
  bool operator==(const BackendScope&) const = default;
};

// A failed call; never serialised. `log_path` is the (surface, scope) log, also for a refused id.
struct SurfaceBackendError {
  std::string surface_id = {};
  std::string message = {};
  std::filesystem::path log_path = {};
};

struct SurfaceBackendStatus {
  std::string surface_id = {};
  bool running = false;
  std::optional<std::uint32_t> pid = {};  // only while running
  std::string log_path = {};              // invalid UTF-8 replaced
};
template <class F> void visit_fields(const SurfaceBackendStatus& v, F&& field) {
  field("surface_id", v.surface_id);
  field("running", v.running);
  field("pid", v.pid);
  field("log_path", v.log_path);
}

class SurfaceBackends {
 public:
  // `timeout`: how long one request waits for its answer.
  explicit SurfaceBackends(std::filesystem::path logs_dir,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~SurfaceBackends();  // runs shutdown_all first
  SurfaceBackends(const SurfaceBackends&) = delete;
  SurfaceBackends& operator=(const SurfaceBackends&) = delete;

  std::filesystem::path log_path(std::string_view surface_id, const BackendScope& scope) const;

  // The "result" of the backend's answer to one request, starting the process when needed.
  [[nodiscard]] std::expected<nlohmann::json, SurfaceBackendError> call(
      const core::store::Store& store, const std::filesystem::path& surfaces_dir, std::string_view surface_id,
      const BackendScope& scope, const SurfaceBackendRequest& request);

  // Never fails and never starts a process.
  SurfaceBackendStatus status(std::string_view surface_id, const BackendScope& scope);

  // The stop operations never fail; the two with a count say how many processes they took.
  void shutdown_all();
  std::size_t shutdown_window(const BackendScope& scope);
  std::size_t shutdown_surface(std::string_view surface_id);

 private:
  struct Slots;
  struct Slot;
  // The backend the row's manifest declares, parsed once per manifest text, or the refusal.
  std::expected<manifest::SurfaceBackend, std::string> declared_backend(const std::string& id,
                                                                        const install::SurfaceInstallRow& row);
  std::size_t stop_where(std::string_view reason, const std::function<bool(std::string_view, const BackendScope&)>& matches);
  std::expected<std::unique_ptr<RunningBackend>, std::string> spawn(std::string_view surface_id,
                                                                          const std::filesystem::path& bundle,
                                                                          const manifest::SurfaceBackend& declared,
                                                                          const std::filesystem::path& log_path);

  std::filesystem::path m_logs_dir;
  std::chrono::milliseconds m_timeout;
  std::unique_ptr<Slots> m_slots;
};

}  // namespace surface::backend
