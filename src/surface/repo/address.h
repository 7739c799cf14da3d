// What stands between a typed repository address, ref or folder name and the git commands run
// with it: public https GitHub addresses only, refs git itself would accept and that cannot pass
// for an option, one plain folder name; and the repository key by which origins are compared.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace surface::repo {

// Shared with the origin descriptions and the curated index.
constexpr std::string_view GITHUB_WEB_ROOT = "https://github.com/";
constexpr std::string_view GITHUB_HOST = "github.com";

struct GithubRepo {
  std::string owner = {};  // as typed, 1 to 39 characters
  std::string name = {};   // as typed, a final ".git" removed, 1 to 100 characters

  // "owner/name" in ASCII lower case.
  std::string key() const;
};

// A refusal is the whole message text, for the caller to wrap.
template <class T>
using Checked = std::expected<T, std::string>;

Checked<GithubRepo> parse_github_url(std::string_view text);

// The rest after the web root (ASCII case ignored), or none.
std::optional<std::string_view> strip_github_prefix(std::string_view text);
// The text without a final ".git" (ASCII case ignored).
std::string_view strip_dot_git(std::string_view text);

// Nothing, or "the {what} ..." naming the first broken segment rule.
std::optional<std::string> check_segment(std::string_view segment, std::string_view what, std::size_t limit);

std::string not_a_repo(std::string_view input, std::string_view reason);

// Trimmed; blank is no ref.
Checked<std::optional<std::string>> check_ref(std::optional<std::string_view> text);

// Trimmed; blank gives an empty name (the caller uses the repository's).
Checked<std::string> check_folder_name(std::string_view text);

// The key of a GitHub remote in its https, scp-style or ssh form, or none.
std::optional<std::string> origin_key(std::string_view url);
// Like origin_key, also for an owner/name shorthand.
std::optional<std::string> repo_key(std::string_view text);
bool same_origin(std::string_view url, const GithubRepo& repo);
// Keys compared when both texts have one, else the texts compared as paths.
bool same_repo_key(std::string_view a, std::string_view b);
// Both made canonical where they can be, then compared component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace surface::repo
