// The settings and window commands: model providers, palettes, preferences, the link opener
// and the settings windows. Each store-backed row reads its request, then takes the store and a
// fresh credential store (with_services), then calls one operation.
#include "core/util/expected.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/rows.h"
#include "desktop_commands/services.h"
#include "desktop_commands/window_commands.h"
#include "desktop_commands/worker.h"
#include "driver/colour_palette.h"
#include "driver/llm_models.h"
#include "driver/llm_oauth_sign_in.h"
#include "driver/preferences.h"
#include "driver/providers.h"

#include <fmt/format.h>

namespace desktop_commands {
namespace {

using nlohmann::ordered_json;
using Services = driver::Services;

struct LinkRequest {
  std::string url = {};
};
template <class F>
void visit_fields(LinkRequest& r, F&& field) {
  // read_request and argument_keys both walk this function, so the key that is read and the key
  // the row lists cannot drift apart.
  field("url", r.url);
}

struct WindowRequest {
  std::string destination = {};
};
template <class F>
void visit_fields(WindowRequest& r, F&& field) {
  field("destination", r.destination);
}

// The id goes with the message so a window can tell which provider's sign-in ended.
ordered_json oauth_failed(const std::string& provider_id, const std::string& message) {
  ordered_json payload = ordered_json::object();
  payload["provider_id"] = provider_id;
  payload["message"] = message;
  return payload;
}

// The worker's whole job: sign in, mark the provider finished, then send one event. It holds
// shared pointers and values of its own because it can outlast the command that started it, and
// events are its only way to report an outcome.
void oauth_sign_in_worker(std::shared_ptr<Shell> shell, std::shared_ptr<CoreState> core, std::string provider_id,
                          StoreHandle store, llm::credentials::CredentialStore credentials,
                          std::shared_ptr<std::atomic<bool>> cancel) {
  const driver::DataPaths paths = desktop_paths(*store);
  // Built by hand and not through with_services, because the command has already opened the store
  // and the credentials. `surfaces_wait` keeps its default here.
  driver::Services services{.store = *store, .credentials = credentials, .clock = driver::system_clock(), .paths = paths};
  // The opener is never reached while no provider documents a sign-in flow.
  const driver::llm_models::SignInRequest request{
      .provider_id = provider_id,
      .open_url = [shell](std::string_view url) { return shell->open_url(url); },
      .time_limit = std::chrono::seconds(180),
      .cancel = cancel};
  auto signed_in = driver::llm_models::llm_oauth_sign_in(services, request);
  // Finished before the outcome is told, so a window that hears it finds nothing left to cancel.
  core->oauth_finished(provider_id);
  // One run sends one of the two events, never both.
  if (signed_in) {
    ordered_json payload = ordered_json::object();
    payload["provider_id"] = provider_id;
    payload["account_label"] = core::json::to_ordered(signed_in->account_label);
    payload["expires_at"] = core::json::to_ordered(signed_in->expires_at);
    shell->emit_all("llm://oauth-done", payload);
  } else {
    shell->emit_all("llm://oauth-failed", oauth_failed(provider_id, signed_in.error()));
  }
}

Answer llm_oauth_sign_in(CommandContext& context, const driver::providers::ProviderRequest& request) {
  const std::string& id = request.provider_id;
  auto store = context.store();
  if (!store) return core::util::propagate(store);
  auto credentials = driver::paths::open_credential_store();
  if (!credentials) return core::util::propagate(credentials);
  // Taken after both opens have succeeded, so the early returns above leave nothing to end with
  // oauth_finished.
  auto cancel = context.core->oauth_cancellation(id);
  // Everything is captured by copy or move, `id` included although it is a reference here, so the
  // worker does not depend on the context or the request. The lambda is mutable so that the
  // credentials can be moved out of it, which makes it good for one run.
  auto started = start_worker([shell = context.shell, core = context.core, id, store = *store,
                               credentials = std::move(*credentials), cancel]() mutable {
    oauth_sign_in_worker(shell, core, id, store, std::move(credentials), cancel);
  });
  // The worker that would have called oauth_finished never ran, so the provider is finished here.
  if (!started) {
    context.core->oauth_finished(id);
    return std::unexpected(fmt::format("the sign-in could not start: {}", started.error()));
  }
  // Null says only that the sign-in began.
  return ordered_json(nullptr);
}

// The page asks for a fresh list with a command of its own.
std::expected<driver::providers::LlmModelsView, std::string> llm_models_refresh(
    Services& services, const driver::llm_models::ModelsListRequest& request) {
  // The request is const, so a copy carries the forced flag; `refresh` ends up true whatever the
  // request held.
  auto refreshing = request;
  refreshing.refresh = true;
  return driver::llm_models::llm_models_list(services, refreshing);
}

// Every window re-reads the active palette; sent after a success only, also when a delete found nothing.
template <auto operation>
Answer store_and_notify(CommandContext& context, const ArgReader& args) {
  // Runs the complete `stored` row, so a refused argument, a store that does not open and a failed
  // operation all return their error without an event.
  auto answered = stored<operation>.answer(context, args);
  if (answered) context.shell->emit_all("vellumo://palette-changed", ordered_json(nullptr));
  return answered;
}
// Gives the handler no direct writer: the read_and_write of `stored` would run the operation
// without sending the event. The argument keys are those of the plain row.
template <auto operation>
constexpr Handler notifying_palettes{store_and_notify<operation>, stored<operation>.argument_keys};

Answer open_external_url(CommandContext& context, const LinkRequest& request) {
  return answer(window_commands::open_external_url(*context.shell, request.url));
}

// Needs only the shell, so a store that cannot be opened does not keep the settings windows from
// opening.
Answer settings_window_open(CommandContext& context, const WindowRequest& request) {
  return answer(window_commands::settings_window_open(*context.shell, request.destination));
}

namespace providers = driver::providers;
namespace models = driver::llm_models;
namespace palettes = driver::colour_palette;
namespace preferences = driver::preferences;

// A row uses `stored` when the operation needs just the services, `run` when it needs the
// command's context, and `notifying_palettes` when it changes a palette. A new palette write put
// under `stored` would leave open windows showing the old colours. "llm_key_clear" and
// "llm_sign_out" are two names for one operation.
const Command SETTINGS_COMMANDS[] = {
    {"llm_providers_list", stored<providers::llm_providers_list>},
    {"llm_provider_save", stored<providers::llm_provider_save>},
    {"llm_provider_configure", stored<providers::llm_provider_configure>},
    {"llm_provider_set_model", stored<providers::llm_provider_set_model>},
    {"llm_provider_remove", stored<providers::llm_provider_remove>},
    // The key is never part of an answer, an event or a trace.
    {"llm_key_set", stored<models::llm_key_set_for_slot>},
    {"llm_key_clear", stored<models::llm_sign_out>},
    {"llm_sign_out", stored<models::llm_sign_out>},
    {"llm_models_list", stored<models::llm_models_list>},
    {"llm_models_refresh", stored<llm_models_refresh>},
    {"llm_oauth_sign_in", run<llm_oauth_sign_in>},
    {"palette_list", stored<palettes::palette_list>},
    {"palette_active", stored<palettes::palette_active>},
    {"palette_save", notifying_palettes<palettes::palette_save>},
    {"palette_set_active", notifying_palettes<palettes::palette_set_active>},
    {"palette_delete", notifying_palettes<palettes::palette_delete>},
    {"palette_reset_builtin", notifying_palettes<palettes::palette_reset_builtin>},
    {"preference_list", stored<preferences::preference_list>},
    {"preference_set", stored<preferences::preference_set>},
    {"preference_delete", stored<preferences::preference_delete>},
    {"preference_chat_language", stored<preferences::chat_language>},
    {"open_external_url", run<open_external_url>},
    {"settings_window_open", run<settings_window_open>},
};

}  // namespace

// The span views a static array, so it stays valid while the program runs.
std::span<const Command> settings_commands() { return SETTINGS_COMMANDS; }

}  // namespace desktop_commands
