/*
 * Runs the page's update check, install and cancel. Cancel is answered on the calling thread; the
 * other two run on a worker thread, which posts its answer back through the window's event queue.
 * Installs also pass through one program-wide InstallSlot: run_update_operation claims it before
 * the worker starts, cancel raises its flag, and it is released when the install ends or its
 * thread fails to start.
 */
#include "app/update_operations.h"

#include "app/bridge.h"
#include "desktop_commands/args.h"
#include "updater/updater.h"
#include "desktop_commands/windows.h"
#include "desktop_commands/worker.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace app {
namespace {

using nlohmann::ordered_json;

// Kept beside the person's other settings, out of the page's reach: the page may write files
// in the data folder (ui-prefs.json), and must not be able to choose whose updates are trusted.
std::filesystem::path settings_file() {
  return std::filesystem::path(g_get_user_config_dir()) / "app.vellumo" / "updater.json";
}

std::expected<std::filesystem::path, std::string> program_file() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("the program file could not be found: " + error.message());
  return path;
}

// One install at a time in the whole program, since every window replaces the same file; the
// window that started it may cancel it.
class InstallSlot {
 public:
  // Returns the cancel flag as a shared pointer, so the worker can poll it without the mutex and
  // keep it after release() empties the slot. A second claim is refused even from the same window.
  std::expected<std::shared_ptr<std::atomic<bool>>, std::string> claim(const std::string& label) {
    std::lock_guard lock(m_mutex);
    if (m_running) return std::unexpected(std::string("an update is already being installed — nothing more was started"));
    m_running = Running{.label = label, .cancel = std::make_shared<std::atomic<bool>>(false)};
    return m_running->cancel;
  }
  void release() {
    std::lock_guard lock(m_mutex);
    m_running.reset();
  }
  // Only raises the flag: true means the request was delivered, not that the install has stopped.
  // The slot stays taken until the worker releases it, so a new install right after a cancel can
  // still be refused.
  bool cancel(const std::string& label) {
    std::lock_guard lock(m_mutex);
    if (!m_running || m_running->label != label) return false;
    m_running->cancel->store(true);
    return true;
  }

 private:
  struct Running {
    std::string label;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  std::mutex m_mutex;
  std::optional<Running> m_running;
};

InstallSlot& install_slot() {
  static InstallSlot slot;
  return slot;
}

desktop_commands::Answer check() {
  auto settings = updater::load_settings(settings_file());
  if (!settings) return std::unexpected(settings.error());
  // Copies that killed updates left are as large as the program; each start clears them.
  if (auto program = program_file()) updater::sweep_stale_copies(*program);
  // The result has three outcomes: an error, a success holding no offer, which becomes null for
  // the page, and an offer.
  auto offer = updater::check_for_update(*settings, desktop_commands::VERSION, updater::current_platform());
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return ordered_json(nullptr);
  return ordered_json{{"version", (*offer)->version}, {"body", (*offer)->body}};
}

// Runs on the worker and returns only when the install has ended. It loads the settings afresh,
// since nothing is carried over from an earlier check except the approved version, which the page
// sends back.
desktop_commands::Answer install(const std::shared_ptr<desktop_commands::Shell>& shell, const std::string& label,
                         const std::string& approved, const updater::StopCheck& stop) {
  auto settings = updater::load_settings(settings_file());
  if (!settings) return std::unexpected(settings.error());
  auto program = program_file();
  if (!program) return std::unexpected(program.error());
  auto progress = [&](const ordered_json& event) { shell->emit_to(label, UPDATER_PROGRESS_EVENT, event); };
  auto installed = updater::install_update(*settings, approved, desktop_commands::VERSION, updater::current_platform(),
                                           *program, progress, stop);
  if (!installed) return std::unexpected(installed.error());
  return ordered_json(nullptr);
}

}  // namespace

// True means the operation belongs here, even when it was refused or failed; false leaves the
// reply untouched for the caller.
bool run_update_operation(BridgeWindow& window, std::string_view op, const nlohmann::json& args,
                          std::shared_ptr<BridgeReply> reply) {
  if (op == "update_cancel") {
    reply->answer(ordered_json(install_slot().cancel(window.label)));
    return true;
  }
  if (op != "update_check" && op != "update_download_and_install") return false;
  const bool install_it = op != "update_check";
  std::string approved;
  // Stays null for a check, so the worker also uses it to tell an install from a check.
  std::shared_ptr<std::atomic<bool>> cancel;
  if (install_it) {
    auto version = desktop_commands::ArgReader(op, args).text("version");
    // The version is read first, so a missing or malformed argument never takes the slot.
    auto claimed = version ? install_slot().claim(window.label) : std::unexpected(version.error());
    if (!claimed) {
      reply->answer(std::unexpected(claimed.error()));
      return true;
    }
    approved = std::move(*version);
    cancel = std::move(*claimed);
  }
  // The worker gets copies of what it needs from the window, because the window may be gone before
  // the work ends.
  auto post = window.operations.post;
  auto work = [post, reply, cancel, approved, shell = window.commands.shell, label = window.label,
               closing = window.operations.closing]() mutable {
    auto answer = cancel ? install(shell, label, approved, [&] { return closing() || cancel->load(); }) : check();
    // Released before the answer is posted, so a page that tries again on receiving it finds the
    // slot free.
    if (cancel) install_slot().release();
    // The answer goes after the progress events already queued, and from the main thread.
    post([reply = std::move(reply), answer = std::move(answer)] { reply->answer(answer); });
  };
  if (auto started = desktop_commands::start_worker(std::move(work)); !started) {
    // The work never ran, so its own release never happens; without this one every later install
    // would be refused until the program restarts.
    if (cancel) install_slot().release();
    reply->answer(std::unexpected("the updater could not start a thread: " + started.error()));
  }
  return true;
}

}  // namespace app
