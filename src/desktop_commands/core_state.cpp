/*
 * Opens the store on demand and guards the sign-in flags and the last session report. Flags are
 * handed out as shared pointers, so a sign-in can poll its own without the lock while oauth_cancel
 * raises it through the map. The store, flags and report have separate mutexes, so a slow first
 * open does not hold up a cancel.
 */
#include "desktop_commands/core_state.h"

#include <system_error>

namespace desktop_commands {

std::expected<StoreHandle, std::string> CoreState::central_store(const AppDataDir& app_data_dir) {
  std::lock_guard lock(m_store_mutex);
  if (m_store) return m_store;
  auto folder = app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  // A folder that already exists is no error.
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(error.message());
  auto opened = core::store::Store::open(*folder / "vellumo.db");
  if (!opened) return std::unexpected(opened.error().text());
  m_store = std::make_shared<const core::store::Store>(std::move(*opened));
  return m_store;
}

std::shared_ptr<std::atomic<bool>> CoreState::oauth_cancellation(std::string_view provider_id) {
  std::lock_guard lock(m_oauth_mutex);
  auto found = m_oauth_flags.find(provider_id);
  if (found == m_oauth_flags.end())
    found = m_oauth_flags.emplace(std::string(provider_id), std::make_shared<std::atomic<bool>>(false)).first;
  return found->second;
}

bool CoreState::oauth_cancel(std::string_view provider_id) {
  std::lock_guard lock(m_oauth_mutex);
  const auto found = m_oauth_flags.find(provider_id);
  if (found == m_oauth_flags.end()) return false;
  found->second->store(true);
  return true;
}

// Erasing makes the next sign-in start with a fresh false flag instead of one already raised.
// Holders of the old flag keep it alive.
void CoreState::oauth_finished(std::string_view provider_id) {
  std::lock_guard lock(m_oauth_mutex);
  const auto found = m_oauth_flags.find(provider_id);
  if (found != m_oauth_flags.end()) m_oauth_flags.erase(found);
}

std::optional<SessionReport> CoreState::session_snapshot() const {
  std::lock_guard lock(m_report_mutex);
  return m_last_report;
}

void CoreState::set_session_report(SessionReport report) {
  std::lock_guard lock(m_report_mutex);
  m_last_report = std::move(report);
}

}  // namespace desktop_commands
