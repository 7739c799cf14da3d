// The commands the bridge answers itself, without a command function of their own.
#include "driver/paths_credentials.h"

#include "driver/context_file.h"
#include "core/util/expected.h"
#include "desktop_commands/rows.h"
#include "driver/colour_palette.h"
#include "driver/providers.h"
#include "desktop_commands/answer.h"
#include "desktop_commands/dispatch.h"

#include <array>

namespace desktop_commands {
namespace {

// Needs no database: the catalog is built in and the credential store tells which keys exist.
Answer llm_catalog_list(CommandContext&, const NoArguments&) {
  // Opened anew on each call, so keys stored since the last listing count. If the store cannot be
  // opened, the whole listing fails rather than showing providers without their key state.
  auto credentials = driver::paths::open_credential_store();
  if (!credentials) return core::util::propagate(credentials);
  std::vector<driver::providers::LlmCatalogProviderView> views;
  for (const auto& entry : llm::catalog::ProviderCatalog::descriptors())
    views.push_back(driver::providers::catalog_view(*credentials, entry));
  return answer_value(views);
}

// Answers the bool of CoreState::oauth_cancel: false means no flag is registered under exactly
// this provider_id, and is a successful answer, not an error.
Answer llm_oauth_cancel(CommandContext& context, const driver::providers::ProviderRequest& request) {
  return nlohmann::ordered_json(context.core->oauth_cancel(request.provider_id));
}

Answer palette_schema(CommandContext&, const NoArguments&) {
  return nlohmann::ordered_json(driver::colour_palette::palette_schema());
}

struct ContextFileRequest {
  std::string path = {};
};
template <class F>
void visit_fields(ContextFileRequest& r, F&& field) {
  field("path", r.path);
}

Answer chat_read_context_file(CommandContext&, const ContextFileRequest& request) {
  return answer(driver::context_file::read_context_file(request.path));
}

struct SessionReportRequest {
  std::vector<std::string> surfaces = {};
  std::optional<std::string> active = {};
};
template <class F>
void visit_fields(SessionReportRequest& r, F&& field) {
  field("surfaces", r.surfaces);
  field("active", r.active);
}

// The window label comes from the context, not from the page's arguments, so a page cannot report
// under another window's name. CoreState holds one report, so this replaces the previous one,
// whichever window sent it. Chat turns started later take their session from it.
Answer session_report(CommandContext& context, const SessionReportRequest& request) {
  context.core->set_session_report(SessionReport::make(context.window_label, request.surfaces, request.active));
  // Null is the success value here; reply_text turns it into {"ok":null}.
  return nlohmann::ordered_json(nullptr);
}

const Command BRIDGE_COMMANDS[] = {
    {"llm_catalog_list", run<llm_catalog_list>},
    {"llm_oauth_cancel", run<llm_oauth_cancel>},
    {"palette_schema", run<palette_schema>},
    {"chat_read_context_file", run<chat_read_context_file>},
    {"session_report", run<session_report>},
};
}  // namespace

// The array has static storage, so the span stays valid for the whole run.
std::span<const Command> bridge_commands() { return BRIDGE_COMMANDS; }

}  // namespace desktop_commands
