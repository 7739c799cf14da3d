// The commands the bridge answers itself, without a command function of their own.
#include "driver/paths_credentials.h"  // before any driver header that opens namespace driver::llm

#include "driver/context_file.h"
#include "core/util/expected.h"
#include "driver/colour_palette.h"
#include "driver/providers.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/dispatch.h"

#include <array>

namespace shellcmd {
namespace {

// Needs no database: the catalog is built in and the credential store tells which keys exist.
Answer llm_catalog_list(CommandContext&, const ArgReader&) {
  auto credentials = driver::paths::open_credential_store();
  if (!credentials) return util::propagate(credentials);
  std::vector<driver::providers::LlmCatalogProviderView> views;
  for (const auto& entry : llm::catalog::ProviderCatalog::descriptors())
    views.push_back(driver::providers::catalog_view(*credentials, entry));
  return answer_value(views);
}

Answer llm_oauth_cancel(CommandContext& context, const ArgReader& args) {
  auto provider_id = args.text("providerId");
  if (!provider_id) return util::propagate(provider_id);
  return nlohmann::ordered_json(context.core->oauth_cancel(*provider_id));
}

Answer palette_schema(CommandContext&, const ArgReader&) { return nlohmann::ordered_json(driver::palette::palette_schema()); }

Answer chat_read_context_file(CommandContext&, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return util::propagate(path);
  return answer(chatcontext::read_context_file(*path));
}

Answer session_report(CommandContext& context, const ArgReader& args) {
  auto surfaces = args.texts("surfaces");
  if (!surfaces) return util::propagate(surfaces);
  auto active = args.optional_text("active");
  if (!active) return util::propagate(active);
  context.core->set_session_report(SessionReport::make(context.window_label, *surfaces, *active));
  return nlohmann::ordered_json(nullptr);
}

const Command kBridgeCommands[] = {
    {"llm_catalog_list", llm_catalog_list},
    {"llm_oauth_cancel", llm_oauth_cancel},
    {"palette_schema", palette_schema},
    {"chat_read_context_file", chat_read_context_file},
    {"session_report", session_report},
};

}  // namespace

std::span<const Command> bridge_commands() { return kBridgeCommands; }

}  // namespace shellcmd
