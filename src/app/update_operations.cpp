#include "app/update_operations.h"

#include "app/bridge.h"
#include "shellcmd/updater/updater.h"
#include "shellcmd/windows.h"
#include "shellcmd/worker.h"

#include <glib.h>

namespace app {
namespace {

using nlohmann::ordered_json;
namespace updater = shellcmd::updater;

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

shellcmd::Answer check() {
  auto settings = updater::load_settings(settings_file());
  if (!settings) return std::unexpected(settings.error());
  auto offer = updater::check_for_update(*settings, shellcmd::kVersion, updater::current_platform());
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return ordered_json(nullptr);
  return ordered_json{{"version", (*offer)->version}, {"body", (*offer)->body}};
}

shellcmd::Answer install(const std::shared_ptr<shellcmd::Shell>& shell, const std::string& label,
                         const updater::StopCheck& stop) {
  auto settings = updater::load_settings(settings_file());
  if (!settings) return std::unexpected(settings.error());
  auto program = program_file();
  if (!program) return std::unexpected(program.error());
  auto progress = [&](const ordered_json& event) { shell->emit_to(label, kUpdaterProgressEvent, event); };
  auto installed = updater::install_update(*settings, shellcmd::kVersion, updater::current_platform(), *program,
                                           progress, stop);
  if (!installed) return std::unexpected(installed.error());
  return ordered_json(nullptr);
}

}  // namespace

bool run_update_operation(BridgeWindow& window, std::string_view op, std::shared_ptr<BridgeReply> reply) {
  if (op != "update_check" && op != "update_download_and_install") return false;
  auto post = window.operations.post;
  auto closing = window.operations.closing;
  auto work = [post, closing, reply, shell = window.commands.shell, label = window.label,
               install_it = op != "update_check"]() mutable {
    auto answer = install_it ? install(shell, label, closing) : check();
    // The answer goes after the progress events already queued, and from the main thread.
    post([reply = std::move(reply), answer = std::move(answer)] { reply->answer(answer); });
  };
  if (auto started = shellcmd::start_worker(std::move(work)); !started)
    reply->answer(std::unexpected("the updater could not start a thread: " + started.error()));
  return true;
}

}  // namespace app
