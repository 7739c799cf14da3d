// The tool table: one row per tool with what the model reads and the runner that calls the
// host, so the catalogue and the runners cannot drift apart.
#include "agent/tool_catalogue.h"

#include "agent/tool_runners.h"

#include <vector>

namespace agent {
namespace {

using llm::tools::ToolParamKind;

// The table below is brace-initialised by position, and each parameter row reads name, kind,
// required, description, as `ToolParamText` declares them. Name and description are both string
// views, so swapping the two would still compile and would send the model the wrong text. This
// kind marks the plain text parameters, for example `url`, `ref` and `name` of surface_clone.
constexpr auto S = ToolParamKind::String;
// Two rows use the object kind: the optional `params` of surface_call and the required `tokens` of
// palette_set. These are the two values that `AgentHost` takes as `nlohmann::json` instead of
// text, so a row that changes kind here needs a matching change in the host operation.
constexpr auto O = ToolParamKind::Object;
// Used by `active` of palette_set alone. The host takes it as `std::optional<bool>`, which keeps
// "left out" apart from false: the row's text promises the model a default that depends on whether
// the palette is new, and a plain bool could not carry that third case.
constexpr auto B = ToolParamKind::Boolean;

// Written for the model in the program's own voice; a change here changes what the model does.
const Tool CATALOGUE[] = {
    {"session_surfaces",
     "List the surfaces open in the window the human is using right now, and which one is active. Call this before "
     "guessing which screen the human means. When Vellumo is running headless (no window) it answers that there is "
     "no gui.",
     {},
     runners::session_surfaces},
    {"surfaces_list",
     "List the surfaces installed on this machine. Each entry carries the manifest that surface declared: its methods "
     "(what it says it can answer) and whether it ships its own CLI. This is the only source of truth about what a "
     "surface can do — the tool takes no arguments.",
     {},
     runners::surfaces_list},
    {"surface_read",
     "Read one text file from an installed surface's bundle: its surface.json, README, HTML or source. Path is "
     "relative to the bundle root. Binary and oversized files are refused.",
     {{"surface_id", S, true, "The id of an installed surface, as surfaces_list reports it."},
      {"path", S, true, "File path inside the bundle, relative to its root (for example surface.json)."}},
     runners::surface_read},
    {"surface_call",
     "Call a method on an installed surface's backend process and return its answer. The method name is the "
     "surface's own vocabulary — it is declared in that surface's manifest, and this tool has no list to check it "
     "against. Vellumo starts the backend if it is not running.",
     {{"surface_id", S, true, "The id of an installed surface that declares a backend."},
      {"method", S, true, "The method name to call, exactly as the surface declared it."},
      {"params", O, false, "Parameters for the method, as a JSON object. Omit for a method that takes none."}},
     runners::surface_call},
    {"surface_create",
     "Create a new surface bundle on disk: surface.json, index.html and README.md, ready to install. The id names the "
     "folder and the manifest. It never overwrites an existing folder — creating a surface does not install it. If "
     "the id is in the curated index, nothing is scaffolded: the answer is the official entry (repo, ref, what it "
     "declares) so the human can choose to clone that instead of having lumo write a duplicate from zero. The starter "
     "index.html already says ready on the window's bridge; keep its script when you rewrite the page.",
     {{"id", S, true, "Kebab-case id for the new surface, at most 64 characters (for example notes-panel)."},
      {"name", S, false, "Human-readable name. Defaults to the id in title case."},
      {"dir", S, false,
       "Folder to create the bundle in. Defaults to ~/vellumo-surfaces, with the id as the bundle folder."}},
     runners::surface_create},
    {"surface_clone",
     "Clone a public GitHub repo into the workbench folder on this machine. Only github.com/owner/repo over https is "
     "accepted: no ssh, no local path, no scp-style host:path. An existing folder is never overwritten — a folder "
     "that holds anything Vellumo did not clone is reported and left alone, and a workbench with uncommitted changes "
     "is never fetched over. Cloning only fetches source; it installs nothing.",
     {{"url", S, true, "The repo's public address over https, exactly github.com/owner/repo."},
      {"ref", S, false, "Branch, tag or commit to fetch. Omit to take the repo's default branch."},
      {"name", S, false, "Workbench folder name. Defaults to the repo name; it is one folder name, never a path."}},
     runners::surface_clone},
    {"surface_write",
     "Write one text file inside a surface bundle folder and answer what was written. The path is relative to the "
     "bundle root, so it can never leave the bundle, and the folders above the file are created. An existing file is "
     "replaced and the answer says so. Binary content, more than one mebibyte, or a folder with no surface.json is "
     "refused before anything is written. This is how a surface is modified: write the file, then surface_build and "
     "surface_install. A page is shown only once it says ready: when it loads it must post {channel: "
     "\"vellumo.surface.v1\", view, control: \"vellumo.surface.ready\"} to its parent window, with view taken from its "
     "own address (?view=…). It may then ask the window for two things, each as {channel, view, id, verb, payload} "
     "answered under the same id: the verb tool.file (a file dialog) and the verb backend.call ({method, params}, a "
     "method of its own backend). Its page storage (localStorage, IndexedDB) lasts only until the program quits: keep "
     "what must outlive a restart through its backend.",
     {{"bundle", S, true, "Absolute path to the bundle folder that holds surface.json."},
      {"path", S, true,
       "Path inside the bundle, relative to its root (for example src/panels/list.ts). No absolute path and no '.' or "
       "'..'."},
      {"content", S, true, "The complete new contents of the file, as UTF-8 text."}},
     runners::surface_write},
    {"surface_build",
     "Run a surface repo's own build task on this machine and report each step it ran: the toolchain, the dependency "
     "install, the build and the bundle check. It writes a log and answers where the built bundle is, which is the "
     "folder surface_install takes. Building never installs and never runs a command the repo did not declare.",
     {{"folder", S, true, "Absolute path to the surface repo folder that holds surface.json."}},
     runners::surface_build},
    {"surface_install",
     "Install a surface bundle from a folder on this machine. The manifest is validated closed-world first; a refused "
     "bundle leaves nothing installed. Installing runs the surface's code when the human opens it.",
     {{"bundle", S, true, "Absolute path to the folder that holds surface.json."}},
     runners::surface_install,
     ChangesSurfaces::Yes},
    {"surface_upgrade",
     "Rebuild an installed surface from the workbench it was installed from and reinstall it over the installed copy, "
     "so the tab the human already has picks up the change. It refuses a surface that is not installed, one that came "
     "from a plain folder instead of a clone, and a workbench that is no longer on this machine — nothing is removed "
     "when a build fails.",
     {{"surface_id", S, true, "The id of the installed surface to rebuild and reinstall."}},
     runners::surface_upgrade,
     ChangesSurfaces::Yes},
    {"surface_remove",
     "Remove an installed surface: stop its backend, delete its installed files, then delete its registry row. The "
     "workbench folder the human cloned the surface into is never touched — deleting that is a separate verb the "
     "human runs themselves. Answers whether a surface was actually removed.",
     {{"surface_id", S, true, "The id of the installed surface to remove."}},
     runners::surface_remove,
     ChangesSurfaces::Yes},
    {"palette_list",
     "List the colour palettes saved on this machine and say which one the window is drawing with. Each palette "
     "carries the full token set (base, panel, fg, accent, …) as #rrggbb colours. Call this before changing colours, "
     "so you edit the palette the human is looking at instead of inventing a new one.",
     {},
     runners::palette_list},
    {"palette_set",
     "Create or change a colour palette, and use it now. Tokens you pass are merged into the palette named by "
     "palette_id (or into the builtin palette for a new id), so changing the accent needs one key, not the whole set. "
     "A call takes effect immediately: every window repaints. Only #rrggbb values are accepted, and unknown token "
     "names are refused.",
     {{"palette_id", S, true,
       "Id of the palette to write: lowercase letters, digits, dashes, dots or underscores. A new id creates a "
       "palette; 'vellumo' is the builtin one."},
      {"name", S, false,
       "Display name for the palette, at most 80 characters. Required when creating; optional when changing an "
       "existing palette."},
      {"tokens", O, true,
       "Token → #rrggbb colours to set, for example {\"accent\": \"#c77d4c\"}. The names are the ones palette_list "
       "reports; anything else is refused."},
      {"active", B, false,
       "Use this palette now. Defaults to true for a new palette and false when editing the one already in use."}},
     runners::palette_set},
    {"preference_set",
     "Remember a preference about the human in Vellumo's own database, so it outlives this conversation instead of "
     "living in the transcript. The only key today is chat_language: \"auto\" makes Lumo answer in the language of "
     "the human's latest message, and a lowercase language id such as \"th\" or \"pt-br\" pins every reply to that "
     "language. The stored value is injected into the system prompt of every thread, so it holds from the next reply "
     "on, in this thread and in every new one.",
     {{"key", S, true, "The preference to remember. The vocabulary today is exactly chat_language."},
      {"value", S, true,
       "\"auto\" to follow the human's own language, or a lowercase language id such as \"th\", \"ja\" or "
       "\"pt-br\"."}},
     runners::preference_set},
};

}  // namespace

// The span is a view of the static array, so nothing is copied and the rows stay valid while the
// program runs. Each row holds a vector of parameters, which means the array is filled during
// start-up initialisation and not at compile time. Code that runs in another file's static
// initialiser could therefore see rows that are not built yet; call this once `main` has started.
std::span<const Tool> tool_table() { return CATALOGUE; }

// Looks the name up by an exact, case-sensitive comparison, row after row. The rows for
// surface_install, surface_upgrade and surface_remove answer true. Creating, cloning, writing and
// building answer false, because their rows leave the flag at its default. The function knows the
// name and nothing about how the call went, so a caller that wants to react to a real change must
// also look at `ok` of the outcome.
bool changes_surfaces(std::string_view tool_name) {
  for (const Tool& tool : CATALOGUE) {
    // The first row with the name decides, so tool names must be unique: a second row with the
    // same name would never be reached. A row that says nothing about the flag gets
    // `ChangesSurfaces::No` from the member's default, so a new tool that installs or removes
    // surfaces has to state `Yes` as its last value; the compiler does not ask for it.
    if (tool.name == tool_name) return tool.changes_surfaces == ChangesSurfaces::Yes;
  }
  // An unknown name gets the same answer as a known tool that changes nothing, so false does not
  // prove that the tool exists.
  return false;
}

// Translates the table into the declaration type the model client takes, keeping the order of the
// rows. The runner and the `changes_surfaces` flag are not carried over; they stay on this side
// and the model does not see them. The caller owns the returned vector and may alter it: the tool
// loop, for example, empties its own list when a provider refuses the declarations, and neither
// the table nor a later call of this function is affected by that.
std::vector<llm::tools::ToolSpec> tool_specs() {
  std::vector<llm::tools::ToolSpec> declarations;
  // `std::size` counts the rows of the array, so the reservation follows the table when a tool is
  // added, and the appends below do not reallocate.
  declarations.reserve(std::size(CATALOGUE));
  for (const Tool& tool : CATALOGUE) {
    // `make` is given the name and description only; the parameters are appended afterwards, one
    // by one.
    llm::tools::ToolSpec declaration = llm::tools::ToolSpec::make(tool.name, tool.description);
    // Parameters keep their order in the row: surface_clone yields `url` (required), then `ref`
    // and `name` (both optional). A row with `{}`, such as palette_list, skips the loop and adds
    // none. The texts are converted explicitly because a string view does not turn into a
    // `std::string` by itself. `required` is copied as a statement to the model; nothing is
    // checked here, so changing it in a row also calls for a look at what the runner and the host
    // operation accept.
    for (const ToolParamText& param : tool.params)
      declaration.params.push_back(llm::tools::ToolParam{.name = std::string(param.name),
                                           .description = std::string(param.description),
                                           .kind = param.kind,
                                           .required = param.required});
    // Moving hands over the strings and the parameter list without copying them; the next round
    // starts with a new `declaration`, so the moved-from one is not read again.
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

}  // namespace agent
