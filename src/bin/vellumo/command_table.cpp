// The 31 command words. Words whose subsystem is not in this program yet are rows without a
// handler, so they fail with a plain "not available" rather than "unknown command".
#include "chat_commands.h"
#include "commands.h"
#include "palette_commands.h"
#include "provider_commands.h"
#include "surface_commands.h"
#include "package_commands.h"
#include "request_reader.h"

#include "driver/curated_index.h"
#include "driver/surface_clone.h"
#include "driver/toolchain.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace commands {
namespace {

namespace chat_ops = driver::chat;
namespace message_ops = driver::chat_messages;
namespace provider_ops = driver::providers;
namespace model_ops = driver::llm_models;
namespace palette_ops = driver::colour_palette;
namespace toolchain_ops = driver::toolchain;
namespace surface_ops = driver::surface;

// Within a section the help screen keeps this order. Designated members must follow the order in
// which Command declares them. The printer is left out of run<> where the view itself is printed
// as JSON. `options` holds request field names, not the flags as typed: palette_id is given as
// --id and bundle_root as --bundle. A text field that is not listed comes from the next
// positional, so thread-rename takes its title from --title and its thread from the first
// positional. A row has room for four options, which provider-save fills. Rows that omit the
// section land under Chat.
constexpr Command TABLE[] = {
    {.word = "chat",
     .usage = "chat --provider <id> [--thread <id>] [--system <text>] [--no-save] [--no-tools] [--json] <prompt>",
     .handler = chat::turn},
    {.word = "threads",
     .usage = "threads [--search <query>]",
     .options = {{"query", Offered::Optional}},
     .handler = chat::threads},
    {.word = "thread-search",
     .usage = "thread-search <query>",
     .handler = run<read<chat_ops::ThreadSearchRequest>, chat_ops::chat_threads_search>},
    {.word = "messages", .usage = "messages <thread>", .handler = chat::messages},
    {.word = "export", .usage = "export <thread> [--out <file>]", .handler = chat::export_thread},
    {.word = "thread-rename",
     .usage = "thread-rename <thread> --title <title>",
     .options = {{"title", Offered::Required}},
     .handler = run<read<chat_ops::ThreadRenameRequest>, chat_ops::chat_thread_rename, chat::print_renamed>},
    {.word = "thread-delete",
     .usage = "thread-delete <thread>",
     .handler = run<read<chat_ops::ThreadRequest>, message_ops::chat_thread_delete, chat::print_removed>},

    {.word = "providers",
     .usage = "providers",
     .section = Section::Providers,
     .handler = run<read<NoRequest>, provider_ops::llm_providers_list>},
    {.word = "catalog",
     .usage = "catalog",
     .section = Section::Providers,
     .handler = run<read<NoRequest>, provider_ops::llm_catalog_list>},
    {.word = "provider-configure",
     .usage = "provider-configure <catalog-id> [--model <model>] [--auth api_key]",
     .section = Section::Providers,
     .options = {{"model", Offered::Optional}, {"auth_method", Offered::Optional}},
     .handler = run<read<provider_ops::ProviderConfigureRequest>, provider_ops::llm_provider_configure>},
    {.word = "provider-save",
     .usage = "provider-save --id <id> --kind <kind> --base-url <url> --model <model>",
     .section = Section::Providers,
     .options = {{"provider_id", Offered::Required},
                 {"kind", Offered::Required},
                 {"base_url", Offered::Required},
                 {"model", Offered::Required}},
     .handler = run<read<provider_ops::ProviderSaveRequest>, provider_ops::llm_provider_save>},
    {.word = "provider-model",
     .usage = "provider-model <id> --model <model>",
     .section = Section::Providers,
     .options = {{"model", Offered::Required}},
     .handler = run<read<provider_ops::ProviderModelRequest>, provider_ops::llm_provider_set_model>},
    {.word = "provider-remove",
     .usage = "provider-remove <id>",
     .section = Section::Providers,
     .handler = run<read<provider_ops::ProviderRequest>, provider_ops::llm_provider_remove, provider::print_removed>},
    {.word = "key-set",
     .usage = "key-set <id> [--key <key> | --key-stdin]",
     .section = Section::Providers,
     .options = {{"key", Offered::WithStdin}},
     .handler = run<read<model_ops::KeySetRequest, provider::read_key>, model_ops::llm_key_set_for_slot, provider::print_stored>},
    {.word = "key-clear",
     .usage = "key-clear <id>",
     .section = Section::Providers,
     .handler = run<read<provider_ops::ProviderRequest>, model_ops::llm_key_clear, provider::print_removed>},
    {.word = "models",
     .usage = "models <id> [--refresh]",
     .section = Section::Providers,
     .handler = run<read<model_ops::ModelsListRequest, provider::read_refresh>, model_ops::llm_models_list>},

    {.word = "surfaces",
     .usage = "surfaces",
     .section = Section::Surfaces,
     .handler = run<read<NoRequest>, surface_ops::surfaces_list>},
    {.word = "surface-registry",
     .usage = "surface-registry",
     .section = Section::Surfaces,
     .notes = "read the curated index: which ids are official, the repo and ref\n"
              "each one names, and what each declares. It is fetched once and\n"
              "cached under the app data dir; with no network the cached copy\n"
              "is used and labelled as cached. Nothing installed comes from it\n"
              "without your press.",
     .handler = run<read<surface_ops::SurfaceRegistryRequest>, surface_ops::surface_registry>},
    {.word = "surface-clone",
     .usage = "surface-clone <url> [--ref <branch|tag|commit>] [--name <folder>]",
     .section = Section::Surfaces,
     .notes = "clone a public GitHub repo into ~/vellumo-surfaces. Only https\n"
              "github.com/owner/repo is accepted; an existing folder is never\n"
              "overwritten, an uncommitted workbench is never fetched over, and\n"
              "this is the only command that reaches the network on its own.",
     .options = {{"ref_name", Offered::Optional}, {"name", Offered::Optional}},
     .handler = run<read<surface_ops::SurfaceCloneRequest>, surface_ops::surface_clone>},
    {.word = "surface-build",
     .usage = "surface-build <folder> [--log <file>]",
     .section = Section::Surfaces,
     .notes = "run the repo's own build task: toolchain, install, build, and\n"
              "the check on the bundle it produced. It installs nothing.",
     .handler = run<read<surface_ops::SurfaceBuildRequest, surface::read_log>, surface_ops::surface_build>},
    {.word = "surface-install",
     .usage = "surface-install --bundle <dir>",
     .section = Section::Surfaces,
     .options = {{"bundle_root", Offered::Required}},
     .handler = run<read<surface_ops::SurfaceInstallRequest>, surface_ops::surface_install>},
    {.word = "surface-remove",
     .usage = "surface-remove <id>",
     .section = Section::Surfaces,
     .notes = "remove the installed copy and its registry row; the workbench\n"
              "folder is left alone, because it is your source",
     .handler = run<read<surface_ops::SurfaceIdRequest>, surface_ops::surface_uninstall, surface::print_removed>},
    {.word = "surface-remove-workbench",
     .usage = "surface-remove-workbench <id> --confirm <id>",
     .section = Section::Surfaces,
     .notes = "delete the cloned workbench folder too. The id must be typed\n"
              "again, and only a folder Vellumo cloned into the workbench is\n"
              "ever deleted.",
     .options = {{"confirmation", Offered::Required}},
     .handler = run<read<surface_ops::SurfaceWorkbenchRequest>, surface_ops::surface_remove_workbench>},

    {.word = "toolchain",
     .usage = "toolchain",
     .section = Section::Toolchain,
     .notes = "detect only: where each tool is, and the command that would install it",
     .notes_at = Notes::Beside,
     .handler = run<read<toolchain_ops::ToolchainRequest>, toolchain_ops::toolchain_detect>},
    {.word = "toolchain-install",
     .usage = "toolchain-install --tool <git|bun|cargo> [--allow-elevation]",
     .section = Section::Toolchain,
     .notes = "run this machine's one fixed command for that tool, after it was shown",
     .options = {{"tool", Offered::Required}},
     .handler = run<read<toolchain_ops::ToolchainInstallRequest>, toolchain_ops::toolchain_install>},

    {.word = "palette",
     .usage = "palette",
     .section = Section::Palettes,
     .handler = run<read<NoRequest>, palette_ops::palette_overview>},
    {.word = "palette-show",
     .usage = "palette-show <palette-id>",
     .section = Section::Palettes,
     .handler = run<read<palette_ops::PaletteIdRequest>, palette_ops::palette_show>},
    {.word = "palette-save",
     .usage = "palette-save --id <palette-id> --name <name> [--tokens <json> | --tokens-stdin]",
     .section = Section::Palettes,
     .options = {{"palette_id", Offered::Required}, {"name", Offered::Required}},
     .handler = run<read<palette_ops::PaletteSaveRequest, colour_palette::read_tokens>, palette_ops::palette_save>},
    {.word = "palette-use",
     .usage = "palette-use <palette-id>",
     .section = Section::Palettes,
     .handler = run<read<palette_ops::PaletteIdRequest>, palette_ops::palette_set_active>},
    {.word = "palette-delete",
     .usage = "palette-delete <palette-id>",
     .section = Section::Palettes,
     .handler = run<read<palette_ops::PaletteIdRequest>, palette_ops::palette_delete, colour_palette::print_removed>},
    {.word = "palette-reset",
     .usage = "palette-reset",
     .section = Section::Palettes,
     .handler = run<read<NoRequest>, palette_ops::palette_reset_builtin>},
};

}  // namespace

// The span covers the array itself, which has static storage, so it and the pointers that find()
// returns stay valid while the program runs. Its length follows the array, so a new row needs no
// count changed elsewhere.
std::span<const Command> table() { return TABLE; }

// Compares the whole word with each row's `word` through a projection and stops at the first
// match. Words must therefore be unique: a second row with the same word would show on the help
// screen but could not be found here. Nothing is trimmed or shortened, so "Chat" and "thread" both
// give nullptr.
const Command* find(std::string_view word) {
  auto entry = std::ranges::find(TABLE, word, &Command::word);
  // The end has to be ruled out before the dereference. The result points at the row in the table,
  // not at a copy, so the views a Context takes from it do not dangle.
  return entry == std::end(TABLE) ? nullptr : &*entry;
}

// Takes a row and not a word, so the caller has to deal with a nullptr from find() first. The
// Context lives only for this call and owns nothing: args, services and backends must outlive the
// handler, and usage and options are views into the row. The handler's outcome is returned
// unchanged, so a message from a reader, an operation or a printer reaches the caller as it was
// written.
Outcome dispatch(const Command& command, const args::Args& args, driver::Services& services,
                 ::surface::backend::SurfaceBackends& backends) {
  // Checked before the call because calling through a null function pointer is undefined. The
  // refusal comes before any argument is read, so it is the same whatever else was typed.
  if (!command.handler)
    return std::unexpected(
        fmt::format("'{}' is not available in this build of vellumo yet — nothing was done", command.word));
  // The options span has four entries however few the row names. Unused ones have an empty field
  // name but still carry the default Offered::Required, so a reader has to go by the field name
  // and not by the count or by `offered` alone.
  return command.handler(
      Context{.args = args, .services = services, .usage = command.usage, .options = command.options, .backends = &backends});
}

// Sorting here lets callers list the members in any sequence: thread_id followed by renamed comes
// out as renamed, then thread_id. The list is taken by value, so the sort and the moves below work
// on this function's own strings and values. Only the top level is sorted; a value that is itself
// an object is moved in as it stands. An empty list gives an empty object.
core::json::Ordered result_object(std::vector<std::pair<std::string, core::json::Ordered>> members) {
  // The projection compares keys alone, so the values need no ordering of their own. The sort is
  // not stable, so keys must be distinct: with a key given twice, the later assignment would win,
  // and which one is later is not fixed.
  std::ranges::sort(members, {}, &std::pair<std::string, core::json::Ordered>::first);
  core::json::Ordered object = core::json::Ordered::object();
  // Keys are added in the sorted sequence, and that is what fixes the printed order; filling the
  // object before the sort would keep the caller's order instead.
  for (auto& [key, value] : members) object[key] = std::move(value);
  return object;
}

}  // namespace commands
