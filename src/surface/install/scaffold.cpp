// The scaffold of a new surface: a minimal manifest, a starter page and a notes file in a new
// folder. The manifest is read back through the manifest rules before anything is written.
#include "core/util/utf8.h"
#include "surface/install/bundle.h"

#include "core/os/os_calls.h"
#include "core/util/text.h"
#include "core/util/text_case.h"
#include "surface/install/file_tree.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>

namespace surface::install::bundle {
namespace {

using core::os::os;
namespace text_case = core::util::text_case;

// Turns code points back into UTF-8 bytes, for the upper-cased start of each word in title_case.
std::string encode(const std::u32string& points) {
  std::string out;
  for (char32_t c : points) core::util::append_utf8(out, c);
  return out;
}

// Each input byte is looked at once, so the '&' of an inserted entity is not escaped again.
// Multi-byte UTF-8 passes through unchanged, since none of its bytes equals one of the four
// characters. page_text puts the result in element text, where a single quote needs no escape.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Sorted keys, as a free-form object prints; a two-space step and no final newline.
std::string manifest_text(std::string_view id, std::string_view name) {
  // The name also becomes the title and the start of the description, and each has its own limit
  // in the manifest rules: a name of 64 characters gives a description of 64 + 36 = 100, under the
  // 240 allowed. No backend, methods or cli is declared, so a new bundle needs no program.
  nlohmann::json manifest = {
      {"contributes", nlohmann::json::array({nlohmann::ordered_json{{"icon", "generic"}, {"slot", "nav"}, {"title", name}}})},
      {"description", fmt::format("{}: a surface created by Vellumo chat.", name)},
      {"entry", "index.html"},
      {"id", id},
      {"name", name},
      {"version", "0.1.0"},
  };
  return manifest.dump(2);
}

// The raw literal ends at the first closing parenthesis followed by a double quote, so no line of
// the page may hold that pair. __NAME__ marks the two places page_text fills in, the title and the
// heading. In the script, ask() files its promise under a fresh id; the message listener settles
// it when a reply with that id and this page's view arrives, and takes it out of the map first, so
// a second reply finds nothing.
constexpr std::string_view PAGE = R"(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>__NAME__</title>
  <style>
    :root { color-scheme: dark light; }
    body {
      margin: 0;
      min-height: 100vh;
      display: grid;
      place-items: center;
      font: 14px/1.6 ui-sans-serif, system-ui, -apple-system, sans-serif;
      background: #0c0c0e;
      color: #ececf1;
    }
    main { max-width: 34rem; padding: 2rem; }
    h1 { margin: 0 0 0.5rem; font-size: 1.4rem; }
    p { margin: 0 0 0.75rem; color: #a8a8b3; }
    code { color: #c9f27a; }
  </style>
</head>
<body>
  <main>
    <h1>__NAME__</h1>
    <p>This surface was created by Vellumo chat. Edit <code>index.html</code> and <code>surface.json</code> in this folder, then install the bundle to put it in the tab bar.</p>
    <p>Its manifest declares no permissions. A surface asks for a capability only
    when it needs one.</p>
  </main>
  <script>
    // Vellumo keeps this page hidden until it says ready on the bridge: keep these lines.
    // The window answers with a hello naming the two doors a page may ask for, tool.file
    // (a file dialog) and backend.call (a method of this surface's backend), through ask().
    const channel = "vellumo.surface.v1";
    const view = new URLSearchParams(location.search).get("view");
    const waiting = new Map();
    let doors = [];
    function ask(verb, payload) {
      const id = crypto.randomUUID();
      parent.postMessage({ channel, view, id, verb, payload }, "*");
      return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
    }
    addEventListener("message", ({ data }) => {
      if (!data || data.channel !== channel || data.view !== view) return;
      if (data.control === "vellumo.host.hello") doors = data.doors;
      const asked = waiting.get(data.id);
      if (!asked) return;
      waiting.delete(data.id);
      data.ok ? asked.resolve(data.result) : asked.reject(new Error(data.error));
    });
    addEventListener("load", () => parent.postMessage({ channel, view, control: "vellumo.surface.ready" }, "*"));
  </script>
</body>
</html>
)";

std::string page_text(std::string_view name) {
  std::string page(PAGE);
  const std::string escaped = escape_html(name);
  // The search goes on after the text just inserted, so a name that itself holds '__NAME__' is not
  // replaced again and the loop ends. The 8 is the length of the placeholder.
  for (std::size_t at = page.find("__NAME__"); at != std::string::npos; at = page.find("__NAME__", at + escaped.size()))
    page.replace(at, 8, escaped);
  return page;
}

// Two arguments fill the text: the name in the heading and the folder in the install command. fmt
// prints a doubled brace as a single one, so a literal brace added here must be doubled too, or it
// is taken for an argument.
std::string notes_text(std::string_view name, const std::filesystem::path& folder) {
  return fmt::format(
      "# {}\n"
      "\n"
      "Created by Vellumo chat.\n"
      "\n"
      "- `surface.json` — the contract the host reads: `id`, `name`, `version` and\n"
      "  `entry` are required.\n"
      "- `index.html` — the page the host loads in this surface's frame.\n"
      "\n"
      "The window shows the page only once it says ready. When it loads, the page must post\n"
      "`{{ channel: \"vellumo.surface.v1\", view, control: \"vellumo.surface.ready\" }}` to its\n"
      "parent window, with `view` taken from its own address (`?view=…`). The window then\n"
      "sends a hello naming the two doors a page may ask for. A request is\n"
      "`{{ channel, view, id, verb, payload }}` and its reply carries the same `id`:\n"
      "\n"
      "- `tool.file` — a file dialog: `{{ mode: \"open\" | \"save\", title, directory, defaultPath }}`,\n"
      "  answered with `{{ path }}` (null when cancelled).\n"
      "- `backend.call` — a method of this surface's own backend: `{{ method, params }}`.\n"
      "\n"
      "The starter `index.html` does this in its script; keep those lines when you edit it.\n"
      "\n"
      "The page's own storage (`localStorage`, IndexedDB) lasts only until Vellumo quits:\n"
      "keep what must outlive a restart through the surface's backend.\n"
      "\n"
      "Install it with `vellumo surface-install --bundle {}` (or the `surface_install`\n"
      "tool). Installing copies the folder into Vellumo's surfaces directory and adds a\n"
      "registry row; removing it takes both away.\n"
      "\n"
      "A surface is code you chose to install. It runs as you, with your rights, and\n"
      "there is no sandbox.\n",
      name, folder.string());
}

// Creates the file, which must not exist yet, and writes all of `text`.
int write_new_file(const std::filesystem::path& path, std::string_view text) {
  // A C string ends at its first NUL, so the open below would act on a cut path.
  if (path.native().find('\0') != std::string::npos) return files::PATH_HAS_NUL;
  // O_EXCL makes a name that already exists an error, even when it is a link, so nothing is
  // overwritten.
  const int fd = os().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  // One write may take only part of the text, so `done` moves by what was put and the loop asks
  // for the rest. EINTR leaves `done` where it was and the call is repeated; another error ends
  // the loop.
  for (std::size_t done = 0; done < text.size() && !error;) {
    const ssize_t put = os().write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno != EINTR) error = errno;
    if (put > 0) done += static_cast<std::size_t>(put);
  }
  // Some write errors show up only at close, so its result counts too, but an earlier error is the
  // one kept.
  if (os().close(fd) != 0 && !error) error = errno;
  return error;
}

}  // namespace

// Splits at '-' and '_' and gives each word an upper-case first character: 'my-new_tool' becomes
// 'My New Tool'. The rest of a word keeps its bytes as they are.
std::string title_case(std::string_view id) {
  std::string out;
  // For 'a-b', of size 3, the stops are 1 and 3; then start is 4, past the size, and the loop
  // ends.
  for (std::size_t start = 0; start <= id.size();) {
    const std::size_t stop = std::min(id.find_first_of("-_", start), id.size());
    const auto piece = id.substr(start, stop - start);
    start = stop + 1;
    // Doubled or outer separators give empty pieces; skipping them avoids stray spaces and keeps
    // points.front() valid below.
    if (piece.empty()) continue;
    const auto points = text_case::decode(piece);
    std::u32string first;
    // The upper case goes into a string because it can be more than one code point. `length` is
    // the size in bytes of the original character, which the last append skips.
    text_case::to_upper(points.front().value, first);
    if (!out.empty()) out += ' ';
    out += encode(first);
    out.append(piece.substr(points.front().length));
  }
  return out;
}

core::Result<CreatedBundle> create_bundle(const std::filesystem::path& parent, std::string_view id,
                                          std::optional<std::string_view> name) {
  const auto trimmed_id = std::string(core::util::trim(id));
  if (trimmed_id.empty())
    return std::unexpected(core::CoreError::surface(parent, "a new surface needs an id — it names the folder and the manifest"));
  const auto given = core::util::trimmed_or_none(name);
  const std::string display = given ? *given : title_case(trimmed_id);
  const std::string text = manifest_text(trimmed_id, display);
  // Runs on the exact text that will be written, so an id such as 'chat' or a name over 64
  // characters is refused before the disk is touched.
  auto manifest = manifest::parse_manifest(text, parent / trimmed_id / "surface.json");
  if (!manifest) return std::unexpected(std::move(manifest).error());

  const auto folder = parent / std::string(manifest->id);
  if (files::exists(folder))
    return std::unexpected(core::CoreError::surface(folder, "this folder already exists — surface_create never overwrites"));
  if (int error = files::make_directories(parent))
    return std::unexpected(core::CoreError::surface(parent, "could not create the surfaces folder: " + files::error_text(error)));
  // mkdir itself fails if the folder appeared since the check above. Past this line the folder is
  // one this call made, so the clean-up below deletes nobody else's files.
  if (folder.native().find('\0') != std::string::npos || os().mkdir(folder.c_str(), 0777) != 0)
    return std::unexpected(core::CoreError::surface(folder, "could not create the bundle folder: " + files::error_text(errno)));

  // Each write runs only if those before it succeeded, so `error` keeps the first failure.
  int error = write_new_file(folder / "surface.json", text);
  if (!error) error = write_new_file(folder / std::string(core::util::trim(manifest->entry)), page_text(display));
  if (!error) error = write_new_file(folder / "README.md", notes_text(display, folder));
  if (error) {
    files::remove_tree(folder);  // no half-written bundle stays behind
    return std::unexpected(core::CoreError::surface(folder, "the bundle could not be written: " + files::error_text(error)));
  }
  return CreatedBundle{.folder = folder, .manifest = std::move(*manifest)};
}

}  // namespace surface::install::bundle
