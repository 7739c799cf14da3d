// The 31 command words and their handlers. Words whose subsystem is not in this program yet are
// still known, so they fail with a plain "not available" rather than "unknown command".
#include "chat_commands.h"
#include "commands.h"
#include "palette_commands.h"
#include "provider_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace commands {
namespace {

struct Entry {
  std::string_view word;
  Handler handler;  // nullptr: known but not available yet
};

constexpr std::array<Entry, 31> TABLE = {{
    {"chat", nullptr},
    {"threads", chat::threads},
    {"thread-search", chat::thread_search},
    {"messages", chat::messages},
    {"export", chat::export_thread},
    {"thread-rename", chat::thread_rename},
    {"thread-delete", chat::thread_delete},
    {"providers", provider::providers},
    {"catalog", provider::catalog},
    {"provider-configure", provider::provider_configure},
    {"provider-save", provider::provider_save},
    {"provider-model", provider::provider_model},
    {"provider-remove", provider::provider_remove},
    {"key-set", provider::key_set},
    {"key-clear", provider::key_clear},
    {"models", provider::models},
    {"surfaces", nullptr},
    {"surface-registry", nullptr},
    {"surface-clone", nullptr},
    {"surface-build", nullptr},
    {"surface-install", nullptr},
    {"surface-remove", nullptr},
    {"surface-remove-workbench", nullptr},
    {"toolchain", nullptr},
    {"toolchain-install", nullptr},
    {"palette", palette::palette},
    {"palette-show", palette::palette_show},
    {"palette-save", palette::palette_save},
    {"palette-use", palette::palette_use},
    {"palette-delete", palette::palette_delete},
    {"palette-reset", palette::palette_reset},
}};

Outcome not_available(const Context& context) {
  return std::unexpected(
      fmt::format("'{}' is not available in this build of vellumo yet — nothing was done", *context.args.command()));
}

}  // namespace

Handler find(std::string_view word) {
  auto entry = std::ranges::find(TABLE, word, &Entry::word);
  if (entry == TABLE.end()) return nullptr;
  return entry->handler ? entry->handler : not_available;
}

core::json::Ordered result_object(std::vector<std::pair<std::string, core::json::Ordered>> members) {
  std::ranges::sort(members, {}, &std::pair<std::string, core::json::Ordered>::first);
  core::json::Ordered object = core::json::Ordered::object();
  for (auto& [key, value] : members) object[key] = std::move(value);
  return object;
}

}  // namespace commands
