// The help screen: fixed prose around the command table's usage lines and notes. Tests compare
// it byte for byte.
#include "help_text.h"

#include "commands.h"

#include <string>

namespace help {
namespace {

using commands::Section;

constexpr std::string_view OPENING =
    "vellumo — chat and surfaces, headless.\n"
    "\n"
    "Usage: vellumo <command> [options]\n"
    "\n";

struct SectionText {
  Section section;
  std::string_view heading;
  std::string_view closing = {};  // lines after the section's commands
};

// The order here is the order of the headings. A Section value without an entry would drop its
// commands from the screen, because screen() reaches rows only through this list.
constexpr SectionText SECTIONS[] = {
    {Section::Chat, "Chat"},
    {Section::Providers, "Providers and models"},
    {Section::Surfaces, "Surfaces"},
    {Section::Toolchain, "The toolchain a surface build needs (git, bun, cargo)",
     "  Detection reads PATH and writes nothing. The install command is fixed per tool and\n"
     "  operating system (never built from what a model asked for); --allow-elevation is\n"
     "  needed only for the one command that asks for an administrator password, and\n"
     "  without it Vellumo refuses and prints the command for you to run.\n"},
    {Section::Palettes, "Palettes (the colours the window draws with)"},
};

constexpr std::string_view CLOSING = R"HELP(Calling a surface's own methods is the surface's CLI, not this one: an installed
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

// Notes start in this column, below the usage or beside it.
constexpr std::size_t NOTES_COLUMN = 21;

// Writes the usage indented by two, then the notes. With Notes::Beside the first note line shares
// the usage line, and whatever remains goes through the loop below like ordinary notes.
void append_command(std::string& out, const commands::Command& command) {
  std::string line = "  " + std::string(command.usage);
  std::string_view notes = command.notes;
  if (command.notes_at == commands::Notes::Beside && !notes.empty()) {
    const auto end = notes.find('\n');
    // Pads to the notes column but keeps at least one space. "  toolchain" is 11 characters, so it
    // grows to 21 and the note starts right after; a line of 30 would grow to 31.
    line.resize(std::max(line.size() + 1, NOTES_COLUMN), ' ');
    line += notes.substr(0, end);
    notes = end == std::string_view::npos ? std::string_view() : notes.substr(end + 1);
  }
  out += line + "\n";
  // A line feed at the very end of the notes adds no blank line, since nothing is left after it.
  while (!notes.empty()) {
    const auto end = notes.find('\n');
    out += std::string(NOTES_COLUMN, ' ');
    out += notes.substr(0, end);
    out += '\n';
    // Without the npos check, end + 1 would wrap to 0, substr would return the same text again and
    // the loop would not end.
    notes = end == std::string_view::npos ? std::string_view() : notes.substr(end + 1);
  }
}

// Walks the whole table once per section, so rows of one section need not stand together; they
// keep their table order under the heading.
std::string screen() {
  std::string out(OPENING);
  for (const auto& section : SECTIONS) {
    out += section.heading;
    out += '\n';
    for (const auto& command : commands::table()) {
      if (command.section == section.section) append_command(out, command);
    }
    out += section.closing;
    out += '\n';
  }
  out += CLOSING;
  return out;
}

}  // namespace

std::string_view text() {
  // Built on the first call and kept until the program ends, so the returned view stays valid and
  // later calls do no formatting.
  static const std::string built = screen();
  return built;
}

}  // namespace help
