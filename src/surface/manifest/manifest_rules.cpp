// The closed-world rules of a manifest, in the order their first failure is reported.
#include "surface/manifest/manifest.h"

#include "core/util/text.h"
#include "surface/files/bundle_path.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <set>

namespace surface::manifest {
namespace {

// Both lists are closed, and the refusals print them through `joined`, so a value added here is
// accepted and named in the message at once; the array size has to grow with it.
constexpr std::array<std::string_view, 1> SLOTS = {"nav"};
constexpr std::array<std::string_view, 6> ICONS = {"file-code", "git-branch", "terminal", "palette", "package", "generic"};
constexpr std::size_t MAX_METHODS = 64;
constexpr std::size_t MAX_DESCRIPTION = 240;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& list) {
  return fmt::format("{}", fmt::join(list, " | "));
}

// Looks at the last five bytes with ASCII case folded: 'Page.HTML' passes, 'page.htm' does not.
// The size test comes first because `size() - 5` would wrap around on a shorter entry.
bool ends_with_html(std::string_view entry) {
  if (entry.size() < 5) return false;
  std::string tail(entry.substr(entry.size() - 5));
  for (char& c : tail) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return tail == ".html";
}

// Slot and icon are compared trimmed but otherwise exactly, so ' nav ' passes and 'Nav' does not.
core::Result<void> check_contribution(const std::filesystem::path& path, const SurfaceContribution& contribution) {
  const auto slot = core::util::trim(contribution.slot);
  if (!listed(SLOTS, slot)) return std::unexpected(invalid(path, fmt::format("unknown slot '{}' — this host has {}", slot, joined(SLOTS))));
  auto title = check_text(path, "contributes.title", contribution.title, 64);
  if (!title) return title;
  const auto icon = core::util::trim(contribution.icon);
  if (!listed(ICONS, icon)) return std::unexpected(invalid(path, fmt::format("unknown icon '{}' — the host draws {}", icon, joined(ICONS))));
  return {};
}

// The cli and the methods both depend on the backend. A backend alone passes, and so does a
// manifest with none of the three; a cli or methods without a backend are refused. The args are
// not looked at.
core::Result<void> check_programs(const std::filesystem::path& path, const SurfaceManifest& m) {
  if (m.backend) {
    auto command = check_relative_path(path, "backend.command", m.backend->command);
    if (!command) return command;
  }
  if (m.cli) {
    auto command = check_relative_path(path, "cli.command", m.cli->command);
    if (!command) return command;
    // Comes after the path test, so a bad cli path is reported before the missing backend. A
    // manifest with a cli and methods but no backend gets this refusal, as the methods branch is
    // an else.
    if (!m.backend)
      return std::unexpected(invalid(path, "declares a CLI but no backend — the CLI is the same method table with a human "
                                           "in front of it, and there is no table without the process"));
  } else if (!m.backend && !m.methods.empty()) {
    return std::unexpected(invalid(path, "declares methods but no backend — a method name with nothing to answer it is a "
                                         "promise, not a fact"));
  }
  return {};
}

core::Result<void> check_methods(const std::filesystem::path& path, const std::vector<std::string>& methods) {
  // The count comes first: 64 methods pass, 65 are refused before a name is looked at.
  if (methods.size() > MAX_METHODS) return std::unexpected(invalid(path, fmt::format("declares more than {} methods", MAX_METHODS)));
  for (const auto& method : methods) {
    const auto name = core::util::trim(method);
    if (!is_method_name(name))
      return std::unexpected(invalid(path, fmt::format("method '{}' must be lowercase segments joined by dots (for example "
                                                       "ns.verb), at most {} characters", name, 64)));
  }
  // Names are compared trimmed, as they were tested above, so 'ns.verb' and ' ns.verb' repeat.
  if (has_duplicates(methods))
    return std::unexpected(invalid(path, "methods repeat — the list is a set, and a duplicate is a manifest bug, not a second method"));
  return {};
}

}  // namespace

core::CoreError invalid(const std::filesystem::path& manifest_path, std::string message) {
  return core::CoreError::surface(manifest_path, std::move(message));
}

// 'my-tool2' passes; '-tool', 'my--tool' and 'My-tool' do not. The last test lets a dash through
// anywhere, so the tests before it are what keep dashes single and inner.
bool is_kebab_id(std::string_view text) {
  if (text.empty() || text.size() > 64 || text.front() == '-' || text.back() == '-') return false;
  if (text.find("--") != std::string_view::npos) return false;
  return std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool is_method_name(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  std::size_t segments = 0;
  // The `<=` lets the loop see the empty segment after a trailing dot: 'ns.' has size 3, and start
  // 3 gives an empty segment and a refusal. 'ns.verb' gives two segments, then start is 8, past
  // the size of 7. A lone 'verb' gets through the loop and fails the count below.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const auto segment = text.substr(start, dot - start);
    if (segment.empty() || segment.front() == '_') return false;
    if (!std::ranges::all_of(segment, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }))
      return false;
    ++segments;
    start = dot + 1;
  }
  return segments >= 2 && segments <= 4;
}

// A value of exactly `max` passes. Length comes from utf8_length, not size(), so the limit is not
// in bytes.
core::Result<void> check_text(const std::filesystem::path& manifest_path, std::string_view label, std::string_view value,
                              std::size_t max) {
  const auto trimmed = core::util::trim(value);
  if (trimmed.empty()) return std::unexpected(invalid(manifest_path, fmt::format("{} must not be empty", label)));
  if (core::util::utf8_length(trimmed) > max)
    return std::unexpected(invalid(manifest_path, fmt::format("{} is longer than {} characters", label, max)));
  return {};
}

// Judges the text alone; the path need not exist. The narrower tests run first so that the message
// names the cause: '/a' is called absolute, 'C:/a' is refused for its colon.
core::Result<void> check_relative_path(const std::filesystem::path& manifest_path, std::string_view label,
                                       std::string_view value) {
  const auto path = core::util::trim(value);
  auto refuse = [&](std::string_view why) {
    return std::unexpected(invalid(manifest_path, fmt::format("{} '{}' {}", label, files::quoted_with_nul(path), why)));
  };
  if (path.empty()) return std::unexpected(invalid(manifest_path, fmt::format("{} must not be empty", label)));
  // The system would cut the path at the NUL, so "..\0/x" would name the bundle's parent.
  if (path.find('\0') != std::string_view::npos) return refuse("holds a NUL byte, which no file name can carry");
  if (path.front() == '/' || path.front() == '\\') return refuse("is absolute — paths are relative to the bundle root");
  if (path.find('\\') != std::string_view::npos) return refuse("uses backslashes — use forward slashes");
  if (path.find(':') != std::string_view::npos)
    return refuse("contains ':' — neither a drive letter nor a URL belongs in a bundle path");
  // Segments are compared whole, so '..a' is allowed. A trailing slash is not: 'ui/' gives 'ui',
  // then an empty segment at start 3.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const auto segment = path.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..")
      return refuse("must not escape the bundle (empty, '.' or '..' segments)");
    start = slash + 1;
  }
  return {};
}

// The set holds views into `names`, which outlives it. `second` is false when the trimmed name was
// there already, so the first repeat ends the search.
bool has_duplicates(const std::vector<std::string>& names) {
  std::set<std::string_view> seen;
  for (const auto& name : names) {
    if (!seen.insert(core::util::trim(name)).second) return true;
  }
  return false;
}

// The first failure is the answer, so moving a rule changes which message a manifest that breaks
// two of them gets.
core::Result<void> SurfaceManifest::validate(const std::filesystem::path& path) const {
  const auto trimmed_id = core::util::trim(id);
  if (!is_kebab_id(trimmed_id))
    return std::unexpected(invalid(path, fmt::format("id '{}' must be kebab-case (lowercase letters, digits, single dashes)", core::util::excerpt(id))));
  // Kept apart from is_kebab_id, which tests form alone and accepts both of these.
  if (trimmed_id == "surfaces" || trimmed_id == "chat")
    return std::unexpected(invalid(
        path, fmt::format("id '{}' belongs to a built-in surface — an installed surface cannot take that slot", trimmed_id)));
  auto checked = check_text(path, "name", name, 64);
  if (checked) checked = check_text(path, "version", version, 32);
  if (!checked) return checked;
  // May be empty, so it does not go through check_text; it is counted as written, outer white
  // space included.
  if (core::util::utf8_length(description) > MAX_DESCRIPTION)
    return std::unexpected(invalid(path, fmt::format("description is longer than {} characters", MAX_DESCRIPTION)));
  checked = check_relative_path(path, "entry", entry);
  if (!checked) return checked;
  if (!ends_with_html(core::util::trim(entry)))
    return std::unexpected(
        invalid(path, fmt::format("entry '{}' must be an HTML document — the host loads a page, not a program", entry)));
  // Must stay ahead of check_contribution, since front() on an empty list is undefined.
  if (contributes.size() != 1)
    return std::unexpected(invalid(
        path, fmt::format("contributes must name exactly one entry (the host draws one tab per surface); got {}", contributes.size())));
  checked = check_contribution(path, contributes.front());
  if (checked) checked = check_programs(path, *this);
  if (checked) checked = check_methods(path, methods);
  return checked;
}

}  // namespace surface::manifest
