/*
 * Vets a web link before handing it to the shell's browser opener, and turns a settings
 * destination into a window that is either brought forward or newly opened. checked_link holds the
 * link rules and touches no shell, so open_external_url opens only what it returned. Refusals and
 * shell failures alike come back as a sentence, and a link quoted whole in one goes through
 * masked_address first.
 */
#include "desktop_commands/window_commands.h"

#include "core/util/text.h"
#include "desktop_commands/windows.h"

#include <fmt/format.h>

namespace desktop_commands::window_commands {
namespace {

// Bidi embedding, override and isolate controls and the bidi marks count as control characters:
// they make a link read as another address than the one that opens.
bool is_space_or_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C ||
         c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes just enough UTF-8 to see the code points above; a malformed byte is neither.
bool has_space_or_control(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // The lead byte gives up its length marker here and each following byte adds its low six bits.
    // For E2 80 AE the length is 3, the mask 0x0F leaves 2, and the value grows to 0x80 and then
    // 0x202E, which is refused as a bidi override.
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    // The second bound stops a sequence cut off at the end of the text from reading past it.
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) c = (c << 6) | (text[at + i] & 0x3F);
    if (is_space_or_control(c)) return true;
    at += length;
  }
  return false;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::expected<std::string, std::string> checked_link(std::string_view url) {
  const std::string link(core::util::trim(url));
  if (link.empty()) return std::unexpected("there is no link to open");
  if (link.size() > 4096) return std::unexpected("this link is too long to open");
  // Runs on the trimmed link, so blanks around a pasted address are forgiven while one inside it
  // is refused.
  if (has_space_or_control(link)) return std::unexpected("a link cannot contain spaces or control characters");
  const auto separator = link.find("://");
  if (separator == std::string::npos)
    return std::unexpected(fmt::format("'{}' has no scheme — only http:// and https:// links can open", core::util::masked_address(link)));
  std::string scheme = link.substr(0, separator);
  for (char& c : scheme) c = ascii_lower(c);
  if (scheme != "http" && scheme != "https")
    return std::unexpected(fmt::format("'{}:' links are not opened — only http:// and https://", scheme));
  const std::string_view rest = std::string_view(link).substr(separator + 3);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty() || host.front() == '.' || host.back() == '.')
    return std::unexpected(fmt::format("'{}' has no host to open", core::util::masked_address(link)));
  return link;
}

std::expected<void, std::string> open_external_url(Shell& shell, std::string_view url) {
  auto link = checked_link(url);
  if (!link) return std::unexpected(link.error());
  auto opened = shell.open_url(*link);
  if (!opened) return std::unexpected(fmt::format("could not open {}: {}", core::util::masked_address(*link), opened.error()));
  return {};
}

std::expected<void, std::string> settings_window_open(Shell& shell, std::string_view destination) {
  const auto shape = settings_window_shape(destination);
  if (!shape) return std::unexpected(fmt::format("unknown settings window: {}", destination));
  // An empty result leads on to opening a new window. A result holding an error ends the command
  // instead, so a failed focus does not open a second window under the same label.
  if (auto presented = shell.present_window(shape->label)) {
    if (!*presented) return std::unexpected(fmt::format("cannot focus {}: {}", shape->title, presented->error()));
    return {};
  }
  auto opened = shell.open_window(*shape);
  if (!opened) return std::unexpected(fmt::format("cannot open {}: {}", shape->title, opened.error()));
  return {};
}

}  // namespace desktop_commands::window_commands
