// The help screen, word for word; tests compare it byte for byte.
#include "help_text.h"

namespace help {

std::string_view text() {
  static constexpr std::string_view screen = R"HELP(
vellumo — chat and surfaces, headless.

Usage: vellumo <command> [options]

Chat
  chat --provider <id> [--thread <id>] [--system <text>] [--no-save] [--no-tools] [--json] <prompt>
  threads [--search <query>]
  thread-search <query>
  messages <thread>
  export <thread> [--out <file>]
  thread-rename <thread> --title <title>
  thread-delete <thread>

Providers and models
  providers
  catalog
  provider-configure <catalog-id> [--model <model>] [--auth api_key]
  provider-save --id <id> --kind <kind> --base-url <url> --model <model>
  provider-model <id> --model <model>
  provider-remove <id>
  key-set <id> [--key <key> | --key-stdin]
  key-clear <id>
  models <id> [--refresh]

Surfaces
  surfaces
  surface-registry
                     read the curated index: which ids are official, the repo and ref
                     each one names, and what each declares. It is fetched once and
                     cached under the app data dir; with no network the cached copy
                     is used and labelled as cached. Nothing installed comes from it
                     without your press.
  surface-clone <url> [--ref <branch|tag|commit>] [--name <folder>]
                     clone a public GitHub repo into ~/vellumo-surfaces. Only https
                     github.com/owner/repo is accepted; an existing folder is never
                     overwritten, an uncommitted workbench is never fetched over, and
                     this is the only command that reaches the network on its own.
  surface-build <folder> [--log <file>]
                     run the repo's own build task: toolchain, install, build, and
                     the check on the bundle it produced. It installs nothing.
  surface-install --bundle <dir>
  surface-remove <id>
                     remove the installed copy and its registry row; the workbench
                     folder is left alone, because it is your source
  surface-remove-workbench <id> --confirm <id>
                     delete the cloned workbench folder too. The id must be typed
                     again, and only a folder Vellumo cloned into the workbench is
                     ever deleted.

The toolchain a surface build needs (git, bun, cargo)
  toolchain          detect only: where each tool is, and the command that would install it
  toolchain-install --tool <git|bun|cargo> [--allow-elevation]
                     run this machine's one fixed command for that tool, after it was shown
  Detection reads PATH and writes nothing. The install command is fixed per tool and
  operating system (never built from what a model asked for); --allow-elevation is
  needed only for the one command that asks for an administrator password, and
  without it Vellumo refuses and prints the command for you to run.

Palettes (the colours the window draws with)
  palette
  palette-show <palette-id>
  palette-save --id <palette-id> --name <name> [--tokens <json> | --tokens-stdin]
  palette-use <palette-id>
  palette-delete <palette-id>
  palette-reset

Calling a surface's own methods is the surface's CLI, not this one: an installed
bundle that declares a `cli` ships it in its own directory (its own `--help`
and `vellumo surfaces` show what the registry knows). Vellumo never runs it.

Chat and the model's tools
  Chat declares fourteen tools to the model — session_surfaces, surfaces_list,
  surface_read, surface_call, surface_create, surface_clone, surface_write,
  surface_build, surface_install, surface_upgrade, surface_remove, palette_list,
  palette_set, preference_set — and runs what it asks for. preference_set writes
  a preference (chat_language) into Vellumo's database, so it outlives the talk.
  Clone, write and build never install;
  installing is the step that runs a surface's code, and the upgrade rebuilds a
  cloned surface and reinstalls it over the installed copy.
  There is no confirmation step: a tool call takes effect. --no-tools asks the
  model without declaring any of them.
  Vellumo never knows a surface's methods: surface_call relays the method the
  model named to that surface's own backend, and surfaces_list reports what each
  installed bundle declared in its manifest.

Global
  --json      chat: return the finished turn as one JSON object
  --no-tools  chat: ask the model without declaring Vellumo's tools
  --help      this screen

Chat writes to a transcript by default; --no-save answers without saving.
Data lives in the app data directory (override: VELLUMO_HOME, or VELLUMO_DB).
)HELP";
  return screen.substr(1);  // drop the line feed that opens the raw literal
}

}  // namespace help
