/*
 * Turns version text into three numbers plus a list of pre-release identifiers, and decides
 * whether one version comes after another. Parsing cuts the text at its separators and gives up at
 * the first part that does not fit. The comparison goes from major to patch and looks at the
 * identifiers only when all three numbers tie.
 */
#include "updater/version.h"

#include "core/util/text.h"

#include <algorithm>
#include <charconv>

namespace updater {
namespace {

std::optional<unsigned long> number(std::string_view text) {
  // "01" is no version number: it would compare equal to "1" and hide a typo.
  if (!core::util::all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow comes back as an error, so a number too big for unsigned long gives none instead of
  // wrapping. An empty part fails here too.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// N separators give N + 1 parts, empty ones included: "1..2" gives "1", "" and "2". The parts are
// views into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Semantic-versioning order of two pre-release identifiers: numbers below words.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_number = core::util::all_digits(a), b_number = core::util::all_digits(b);
  if (a_number && b_number) {
    // Length decides first, so "9" sorts below "10", and long digit strings need no conversion
    // that could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Cutting at "+" before looking for "-" keeps the hyphen in "1.2.3+a-b" from starting a
  // pre-release.
  text = text.substr(0, text.find('+'));
  const auto dash = text.find('-');
  const auto core = split(text.substr(0, dash), '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  Version version{.major = *major, .minor = *minor, .patch = *patch};
  if (dash != std::string_view::npos) {
    for (const auto identifier : split(text.substr(dash + 1), '.')) {
      // An empty identifier is refused, so "1.2.3-" and "1.2.3-a..b" are no versions.
      const bool word = !identifier.empty() && std::ranges::all_of(identifier, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      });
      if (!word) return std::nullopt;
      version.pre_release.emplace_back(identifier);
    }
  }
  return version;
}

bool is_newer(const Version& candidate, const Version& current) {
  if (candidate.major != current.major) return candidate.major > current.major;
  if (candidate.minor != current.minor) return candidate.minor > current.minor;
  if (candidate.patch != current.patch) return candidate.patch > current.patch;
  // With equal numbers a release beats a pre-release, and two releases are equal, hence not newer.
  if (candidate.pre_release.empty() || current.pre_release.empty())
    return candidate.pre_release.empty() && !current.pre_release.empty();
  const auto shared = std::min(candidate.pre_release.size(), current.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const int order = compare_identifier(candidate.pre_release[i], current.pre_release[i]);
    if (order != 0) return order > 0;
  }
  // When the shared identifiers tie, the longer list wins: "1.0.0-beta.1" is newer than
  // "1.0.0-beta".
  return candidate.pre_release.size() > current.pre_release.size();
}

}  // namespace updater
