/*
 * Splits a path's text at its slashes into the names to open in turn, or says which rule the text
 * breaks, and spells out NUL bytes for messages.
 */
#include "surface/files/bundle_path.h"

#include "core/util/text.h"

namespace surface::files {

std::string quoted_with_nul(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\0') shown += "\\u0000";
    else shown += c;
  }
  return core::util::quoted_path(shown);
}

std::expected<BundlePath, BundlePathFault> BundlePath::parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected(BundlePathFault::Unnameable);
  if (text.empty()) return std::unexpected(BundlePathFault::Empty);
  if (text.front() == '/') return std::unexpected(BundlePathFault::Absolute);
  std::vector<std::string> names;
  // At start == size the last piece is empty and dropped, so "a/" gives just "a", and "a/./b//c"
  // gives a, b, c.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name = text.substr(start, end - start);
    // "./a" is refused but "a/./b" is not; "a/../b" is refused although it would end up inside.
    if (name == ".." || (name == "." && names.empty())) return std::unexpected(BundlePathFault::Leaves);
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  // Not empty and not absolute, the first piece is a real name: `names` holds one at least.
  return BundlePath(std::string(text), std::move(names));
}

}  // namespace surface::files
