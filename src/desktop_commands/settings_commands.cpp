// The settings and window commands: model providers, palettes, preferences, the link opener
// and the settings windows. Each store-backed command reads its arguments, then takes the store
// and a fresh credential store (with_services), then calls one operation.
#include "desktop_commands/services.h"  // first: it orders the driver headers

#include "core/preferences/validate.h"
#include "core/util/expected.h"
#include "core/util/text.h"
#include "driver/llm_models.h"
#include "driver/llm_oauth_sign_in.h"
#include "driver/colour_palette.h"
#include "driver/preferences.h"
#include "driver/providers.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/app_commands.h"
#include "desktop_commands/worker.h"

#include <fmt/format.h>

namespace shellcmd {
namespace {

using nlohmann::ordered_json;
using Services = driver::Services;

Answer llm_providers_list(CommandContext& context, const ArgReader&) {
  return with_services(context, [](Services& s) { return answer(driver::providers::llm_providers_list(s)); });
}

Answer llm_provider_save(CommandContext& context, const ArgReader& args) {
  auto id = args.text("providerId");
  if (!id) return util::propagate(id);
  auto kind = args.text("kind");
  if (!kind) return util::propagate(kind);
  auto base_url = args.text("baseUrl");
  if (!base_url) return util::propagate(base_url);
  auto model = args.text("model");
  if (!model) return util::propagate(model);
  const driver::providers::ProviderSaveRequest request{
      .provider_id = *id, .kind = *kind, .base_url = *base_url, .model = *model};
  return with_services(context, [&](Services& s) { return answer(driver::providers::llm_provider_save(s, request)); });
}

Answer llm_provider_configure(CommandContext& context, const ArgReader& args) {
  auto id = args.text("providerId");
  if (!id) return util::propagate(id);
  auto model = args.text("model");
  if (!model) return util::propagate(model);
  auto method = args.text("authMethod");
  if (!method) return util::propagate(method);
  const driver::providers::ProviderConfigureRequest request{.catalog_id = *id, .model = *model, .auth_method = *method};
  return with_services(context,
                       [&](Services& s) { return answer(driver::providers::llm_provider_configure(s, request)); });
}

Answer llm_provider_set_model(CommandContext& context, const ArgReader& args) {
  auto id = args.text("providerId");
  if (!id) return util::propagate(id);
  auto model = args.text("model");
  if (!model) return util::propagate(model);
  const driver::providers::ProviderModelRequest request{.provider_id = *id, .model = *model};
  return with_services(context,
                       [&](Services& s) { return answer(driver::providers::llm_provider_set_model(s, request)); });
}

// The commands that take nothing but a provider id.
template <auto operation>
Answer by_provider(CommandContext& context, const ArgReader& args) {
  auto id = args.text("providerId");
  if (!id) return util::propagate(id);
  const driver::providers::ProviderRequest request{.provider_id = *id};
  return with_services(context, [&](Services& s) { return answer(operation(s, request)); });
}

template <bool refresh>
Answer llm_models_list(CommandContext& context, const ArgReader& args) {
  auto id = args.text("providerId");
  if (!id) return util::propagate(id);
  const driver::llm_models::ModelsListRequest request{.provider_id = *id, .refresh = refresh};
  return with_services(context, [&](Services& s) { return answer(driver::llm_models::llm_models_list(s, request)); });
}

// The key is never part of an answer, an event or a trace.
Answer llm_key_set(CommandContext& context, const ArgReader& args) {
  auto id = args.text("providerId");
  if (!id) return util::propagate(id);
  auto key = args.text("key");
  if (!key) return util::propagate(key);
  const driver::llm_models::KeySetRequest request{.provider_id = *id, .api_key = *key};
  return with_services(context,
                       [&](Services& s) { return answer(driver::llm_models::llm_key_set_for_slot(s, request)); });
}

ordered_json oauth_failed(const std::string& provider_id, const std::string& message) {
  ordered_json payload = ordered_json::object();
  payload["provider_id"] = provider_id;
  payload["message"] = message;
  return payload;
}

void oauth_sign_in_worker(std::shared_ptr<Shell> shell, std::shared_ptr<CoreState> core, std::string provider_id,
                          StoreHandle store, llm::credentials::CredentialStore credentials,
                          std::shared_ptr<std::atomic<bool>> cancel) {
  const driver::DataPaths paths = desktop_paths(*store);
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

Answer llm_oauth_sign_in(CommandContext& context, const ArgReader& args) {
  auto id = args.text("providerId");
  if (!id) return util::propagate(id);
  auto store = context.store();
  if (!store) return util::propagate(store);
  auto credentials = driver::paths::open_credential_store();
  if (!credentials) return util::propagate(credentials);
  auto cancel = context.core->oauth_cancellation(*id);
  auto started = start_worker([shell = context.shell, core = context.core, id = *id, store = *store,
                               credentials = std::move(*credentials), cancel]() mutable {
    oauth_sign_in_worker(shell, core, id, store, std::move(credentials), cancel);
  });
  if (!started) {
    context.core->oauth_finished(*id);
    return std::unexpected(fmt::format("the sign-in could not start: {}", started.error()));
  }
  return ordered_json(nullptr);
}

// Every window re-reads the active palette; sent after a success only, also when a delete found nothing.
template <class T>
Answer notifying_palettes(CommandContext& context, std::expected<T, std::string>&& result) {
  if (result) context.shell->emit_all("vellumo://palette-changed", ordered_json(nullptr));
  return answer(std::move(result));
}

Answer palette_list(CommandContext& context, const ArgReader&) {
  return with_services(context, [](Services& s) { return answer(driver::palette::palette_list(s)); });
}

Answer palette_active(CommandContext& context, const ArgReader&) {
  return with_services(context, [](Services& s) { return answer(driver::palette::palette_active(s)); });
}

Answer palette_save(CommandContext& context, const ArgReader& args) {
  auto id = args.text("paletteId");
  if (!id) return util::propagate(id);
  auto name = args.text("name");
  if (!name) return util::propagate(name);
  auto tokens = args.value("tokens");
  if (!tokens) return util::propagate(tokens);
  const driver::palette::PaletteSaveRequest request{.palette_id = *id, .name = *name, .tokens = *tokens};
  return with_services(
      context, [&](Services& s) { return notifying_palettes(context, driver::palette::palette_save(s, request)); });
}

template <auto operation>
Answer by_palette(CommandContext& context, const ArgReader& args) {
  auto id = args.text("paletteId");
  if (!id) return util::propagate(id);
  const driver::palette::PaletteIdRequest request{.palette_id = *id};
  return with_services(context, [&](Services& s) { return notifying_palettes(context, operation(s, request)); });
}

Answer palette_reset_builtin(CommandContext& context, const ArgReader&) {
  return with_services(
      context, [&](Services& s) { return notifying_palettes(context, driver::palette::palette_reset_builtin(s)); });
}

Answer preference_list(CommandContext& context, const ArgReader&) {
  return with_services(context, [](Services& s) { return answer(driver::preferences::preference_list(s)); });
}

Answer preference_set(CommandContext& context, const ArgReader& args) {
  auto key = args.text("key");
  if (!key) return util::propagate(key);
  auto value = args.text("value");
  if (!value) return util::propagate(value);
  auto source = args.optional_text("source");
  if (!source) return util::propagate(source);
  return with_services(context, [&](Services& s) -> Answer {
    std::string chosen(util::trim(source->value_or("")));
    if (chosen.empty()) chosen = "human";
    auto checked = core::preferences::validate_source(chosen);
    if (!checked) return util::propagate(checked);
    const driver::preferences::PreferenceSetRequest request{.key = *key, .value = *value, .source = chosen};
    return answer(driver::preferences::preference_set(s, request));
  });
}

Answer preference_delete(CommandContext& context, const ArgReader& args) {
  auto key = args.text("key");
  if (!key) return util::propagate(key);
  const driver::preferences::PreferenceKeyRequest request{.key = *key};
  return with_services(context, [&](Services& s) { return answer(driver::preferences::preference_delete(s, request)); });
}

Answer preference_chat_language(CommandContext& context, const ArgReader&) {
  return with_services(context, [](Services& s) { return answer(driver::preferences::chat_language(s)); });
}

Answer open_external_url(CommandContext& context, const ArgReader& args) {
  auto url = args.text("url");
  if (!url) return util::propagate(url);
  return answer(app::open_external_url(*context.shell, *url));
}

Answer settings_window_open(CommandContext& context, const ArgReader& args) {
  auto destination = args.text("destination");
  if (!destination) return util::propagate(destination);
  return answer(app::settings_window_open(*context.shell, *destination));
}

const Command kSettingsCommands[] = {
    {"llm_providers_list", llm_providers_list},
    {"llm_provider_save", llm_provider_save},
    {"llm_provider_configure", llm_provider_configure},
    {"llm_provider_set_model", llm_provider_set_model},
    {"llm_provider_remove", by_provider<driver::providers::llm_provider_remove>},
    {"llm_key_set", llm_key_set},
    {"llm_key_clear", by_provider<driver::llm_models::llm_sign_out>},
    {"llm_sign_out", by_provider<driver::llm_models::llm_sign_out>},
    {"llm_models_list", llm_models_list<false>},
    {"llm_models_refresh", llm_models_list<true>},
    {"llm_oauth_sign_in", llm_oauth_sign_in},
    {"palette_list", palette_list},
    {"palette_active", palette_active},
    {"palette_save", palette_save},
    {"palette_set_active", by_palette<driver::palette::palette_set_active>},
    {"palette_delete", by_palette<driver::palette::palette_delete>},
    {"palette_reset_builtin", palette_reset_builtin},
    {"preference_list", preference_list},
    {"preference_set", preference_set},
    {"preference_delete", preference_delete},
    {"preference_chat_language", preference_chat_language},
    {"open_external_url", open_external_url},
    {"settings_window_open", settings_window_open},
};

}  // namespace

std::span<const Command> settings_commands() { return kSettingsCommands; }

}  // namespace shellcmd
