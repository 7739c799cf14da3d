// A path below a bundle's root, as only `BundlePath::parse` makes it. The functions that open a
// file inside a bundle take this type and open its names one by one below the bundle's folder
// without following a link, so no unchecked text and no link can send them elsewhere.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace surface::files {

// Why a text is not a path inside a bundle; the caller words it.
enum class BundlePathFault {
  Unnameable,  // a NUL byte: no file name carries one, and the system would cut the path there
  Empty,
  Absolute,
  Leaves,      // a ".." piece anywhere, or a "." first
};

// A path as a refusal quotes it: each NUL byte spelled "\u0000", cut as paths are.
std::string quoted_with_nul(std::string_view text);

class BundlePath {
 public:
  // `text` exactly as given (callers trim first). The NUL test comes before every other rule.
  static std::expected<BundlePath, BundlePathFault> parse(std::string_view text);

  // As given: "a/./b" stays so. What views show and messages quote.
  const std::string& text() const { return m_text; }
  // The names to open in turn, empty and "." pieces dropped; never empty.
  const std::vector<std::string>& names() const { return m_names; }
  // The same file joined below `root`, for checks and messages.
  std::filesystem::path below(const std::filesystem::path& root) const { return root / m_text; }

 private:
  BundlePath(std::string text, std::vector<std::string> names) : m_text(std::move(text)), m_names(std::move(names)) {}

  std::string m_text;
  std::vector<std::string> m_names;
};

}  // namespace surface::files
