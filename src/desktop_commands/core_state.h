// The desktop program's shared state: the lazily opened store, the surface backends, the cancel
// flags of sign-ins and chat requests, and the last session report. One lives for the whole run; worker threads keep
// shared handles to it. Each operation takes only its own mutex, for its own duration.
#pragma once

#include "core/store/store.h"
#include "driver/chat_cancels.h"
#include "agent/session_report.h"
#include "surface/backend/backends.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace desktop_commands {

using agent::host::SessionReport;

using StoreHandle = std::shared_ptr<const core::store::Store>;
using AppDataDir = std::function<std::expected<std::filesystem::path, std::string>()>;

class CoreState {
 public:
  // `backend_logs_dir`: where each backend process writes its log.
  explicit CoreState(std::filesystem::path backend_logs_dir) : m_backends(std::move(backend_logs_dir)) {}

  // The store, opened on the first call as "vellumo.db" in the application data folder (which is
  // created); a failed open leaves the slot empty, so the next call tries again. The lock is
  // held across the open, so concurrent first callers share one store.
  std::expected<StoreHandle, std::string> central_store(const AppDataDir& app_data_dir);

  // The provider id's sign-in flag, entered false when absent; an existing flag is shared as it is.
  std::shared_ptr<std::atomic<bool>> oauth_cancellation(std::string_view provider_id);
  // Raises the id's flag; false (and no entry made) when no sign-in of that id is registered.
  bool oauth_cancel(std::string_view provider_id);
  void oauth_finished(std::string_view provider_id);

  std::optional<SessionReport> session_snapshot() const;
  void set_session_report(SessionReport report);

  driver::chat_stream::ChatCancels& chat_cancels() { return m_chat_cancels; }
  // The one manager of backend processes; destroying the state stops them all.
  surface::backend::SurfaceBackends& backends() { return m_backends; }

 private:
  std::mutex m_store_mutex;
  StoreHandle m_store;
  surface::backend::SurfaceBackends m_backends;
  std::mutex m_oauth_mutex;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> m_oauth_flags;
  driver::chat_stream::ChatCancels m_chat_cancels;
  mutable std::mutex m_report_mutex;
  std::optional<SessionReport> m_last_report;
};

}  // namespace desktop_commands
