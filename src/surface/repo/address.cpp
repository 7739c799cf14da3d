/*
 * Turns typed repository addresses, refs and folder names into checked values or a refusal text,
 * and reduces GitHub remotes to one comparable key. Input is trimmed first, then passes ordered
 * checks in which the first broken rule decides the message. The https parser and the ssh branch
 * of the key code share the same splitting and segment rules, so both forms of one remote end in
 * the same lower-case key. The comparisons at the end build on those keys and fall back to file
 * system paths. Nothing here keeps state between calls.
 */
#include "surface/repo/address.h"

#include "core/util/text.h"
#include "core/util/text_case.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace surface::repo {
namespace {

namespace text_case = core::util::text_case;

// Works on ASCII bytes alone, independent of locale: UTF-8 bytes above 0x7F pass unchanged, so
// lowered text keeps its length and its offsets.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

// Only the text is lowered, so the prefix must be given in lower case; one with a capital would
// never match.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Checks decoded code points, not bytes: byte 0x85 is a control as U+0085 but also the second byte
// of a letter such as U+00C5, which must not be refused for it.
bool has_space_or_control(std::string_view text) {
  for (const auto& point : text_case::decode(text)) {
    if (core::util::is_white_space(point.value) || is_control(point.value)) return true;
  }
  return false;
}

std::string example_address() { return fmt::format("{}owner/repo", GITHUB_WEB_ROOT); }

// Yields one piece more than there are separators, empty ones included: "a//b" gives "a", "", "b",
// and empty text gives one empty piece. The pieces are views, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Needs non-empty input, as it reads the first character. No reason returned does not mean
// accepted: text without a scheme passes here and is left to the caller's prefix check.
std::optional<std::string> address_reason(std::string_view input) {
  if (has_space_or_control(input)) return "it carries whitespace or control characters, so it is more than a url";
  if (input.front() == '-') return "it starts with a dash, which git would read as an option";
  if (starts_with_nocase(input, "git@") || starts_with_nocase(input, "ssh://"))
    return fmt::format("an ssh remote is not cloned — only https, and only {}", GITHUB_HOST);
  if (starts_with_nocase(input, "file://")) return "a local path is not cloned — a surface comes from a public GitHub repo";
  const std::size_t scheme = input.find("://");
  if (scheme != std::string_view::npos && lower(input.substr(0, scheme)) != "https") return "only https is cloned";
  return std::nullopt;
}

}  // namespace

std::string GithubRepo::key() const { return lower(owner) + "/" + lower(name); }

std::optional<std::string_view> strip_github_prefix(std::string_view text) {
  if (!starts_with_nocase(text, GITHUB_WEB_ROOT)) return std::nullopt;
  return text.substr(GITHUB_WEB_ROOT.size());
}

// Removes one suffix only, so "a.git.git" becomes "a.git". The size test keeps the subtraction
// from wrapping on shorter text.
std::string_view strip_dot_git(std::string_view text) {
  if (text.size() >= 4 && lower(text.substr(text.size() - 4)) == ".git") text.remove_suffix(4);
  return text;
}

// The emptiness test must come before the reads of front(). "." and ".." would also fail the
// leading-dot rule; testing them first gives them their own message.
std::optional<std::string> check_segment(std::string_view segment, std::string_view what, std::size_t limit) {
  if (segment == "." || segment == "..") return fmt::format("the {} is '{}'", what, segment);
  if (segment.empty()) return fmt::format("the {} is empty", what);
  if (core::util::utf8_length(segment) > limit) return fmt::format("the {} is longer than {} characters", what, limit);
  if (segment.front() == '-' || segment.front() == '.') return fmt::format("the {} starts with '{}'", what, segment.front());
  const bool plain = std::ranges::all_of(segment, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
  if (!plain) return fmt::format("the {} carries a character that is not a letter, a digit, '-', '_' or '.'", what);
  return std::nullopt;
}

std::string not_a_repo(std::string_view input, std::string_view reason) {
  // Masking runs on the whole input before the excerpt is taken, so it never has to work on a
  // shortened address.
  return fmt::format("'{}' is not a public GitHub repo Vellumo clones: {} — name it as {}", core::util::excerpt(core::util::masked_address(input)),
                     reason, example_address());
}

Checked<GithubRepo> parse_github_url(std::string_view text) {
  const auto input = core::util::trim(text);
  if (input.empty()) return std::unexpected("no repository was named — pass a public GitHub repo, for example " + example_address());
  if (auto reason = address_reason(input)) return std::unexpected(not_a_repo(input, *reason));
  auto rest = strip_github_prefix(input);
  if (!rest || rest->empty())
    return std::unexpected(not_a_repo(
        input, fmt::format("it is not an {} url (a scp-style host:path is not one either)",
                           GITHUB_WEB_ROOT.substr(0, GITHUB_WEB_ROOT.size() - 1))));
  // The segment rules would refuse these characters too; catching them here, before the split,
  // names the real cause, such as a query or fragment after the repo.
  if (rest->find_first_of("?#@:") != std::string_view::npos)
    return std::unexpected(not_a_repo(input, "it carries more than owner/repo, so it is not the repo's address"));
  // Slashes go before the suffix: "o/r.git/" becomes "o/r.git", then "o/r". In the other order the
  // ".git" would stay in the name.
  const auto pieces = split(strip_dot_git(without_trailing_slashes(*rest)), '/');
  if (pieces.size() != 2)
    return std::unexpected(
        not_a_repo(input, "a repo url is exactly owner/repo — a branch, a tree or a file is not part of the address"));
  if (auto bad = check_segment(pieces[0], "owner", 39)) return std::unexpected(not_a_repo(input, *bad));
  if (auto bad = check_segment(pieces[1], "repository name", 100)) return std::unexpected(not_a_repo(input, *bad));
  return GithubRepo{.owner = std::string(pieces[0]), .name = std::string(pieces[1])};
}

// Three results: an error for a refused ref, success holding no value for absent or blank text,
// and success holding the trimmed ref.
Checked<std::optional<std::string>> check_ref(std::optional<std::string_view> text) {
  const auto input = core::util::trim(text.value_or(""));
  if (input.empty()) return std::optional<std::string>();
  auto refuse = [&](std::string_view reason) {
    return std::unexpected(fmt::format(
        "'{}' is not a branch, tag or commit Vellumo fetches: {} — pass a plain ref like main or v1.2.0",
        core::util::excerpt(input), reason));
  };
  if (core::util::utf8_length(input) > 200) return refuse("it is longer than any ref git allows");
  if (input.front() == '-' || input.front() == '/')
    return refuse("it starts with '-' or '/', which git would read as an option or an absolute path");
  if (has_space_or_control(input)) return refuse("it carries whitespace or control characters");
  for (std::string_view sequence : {"..", "//", "@{", "~", "^", ":", "?", "*", "[", "\\"}) {
    if (input.find(sequence) != std::string_view::npos)
      return refuse(fmt::format("it carries '{}', which git does not allow in a ref", sequence));
  }
  if (input.back() == '.' || (input.size() >= 5 && lower(input.substr(input.size() - 5)) == ".lock"))
    return refuse("it ends in a way git refuses");
  // Since the split keeps empty pieces, a trailing slash as in "topic/" is refused here, as is a
  // hidden part as in "a/.b".
  for (auto piece : split(input, '/')) {
    if (piece.empty() || piece.front() == '.') return refuse("a part of it is empty or starts with '.'");
  }
  return std::optional<std::string>(std::string(input));
}

Checked<std::string> check_folder_name(std::string_view text) {
  const auto input = core::util::trim(text);
  if (input.empty()) return std::string();
  // Tested ahead of the segment rules so that a path gets the message about paths, not the one
  // about characters.
  if (input.find_first_of("/\\") != std::string_view::npos)
    return std::unexpected(fmt::format("'{}' cannot be the workbench folder: it must be one folder name, not a path",
                                       core::util::excerpt(input)));
  if (auto bad = check_segment(input, "workbench folder name", 64))
    return std::unexpected(fmt::format("'{}' cannot be the workbench folder: {}, and it must be one folder name, not a path",
                                       core::util::excerpt(input), *bad));
  return std::string(input);
}

std::optional<std::string> origin_key(std::string_view url) {
  const auto input = core::util::trim(url);
  if (input.empty()) return std::nullopt;
  if (auto repo = parse_github_url(input)) return repo->key();
  // The remainder and its pieces are views into this string, so it must live until the key is
  // formatted. Lowering everything up front also makes the result match GithubRepo::key().
  const std::string lowered = lower(input);
  std::string_view rest;
  bool matched = false;
  for (const auto& prefix : {fmt::format("git@{}:", GITHUB_HOST), fmt::format("ssh://git@{}/", GITHUB_HOST),
                             fmt::format("ssh://{}/", GITHUB_HOST)}) {
    if (lowered.starts_with(prefix)) {
      rest = std::string_view(lowered).substr(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  const auto pieces = split(strip_dot_git(without_trailing_slashes(rest)), '/');
  // A value from check_segment means a broken rule. The limits must stay equal to those in
  // parse_github_url, or one repo could have a key in one form and none in the other.
  if (pieces.size() != 2 || check_segment(pieces[0], "owner", 39) || check_segment(pieces[1], "repository name", 100))
    return std::nullopt;
  return fmt::format("{}/{}", pieces[0], pieces[1]);
}

std::optional<std::string> repo_key(std::string_view text) {
  auto input = core::util::trim(text);
  if (input.empty()) return std::nullopt;
  if (auto key = origin_key(input)) return key;
  while (!input.empty() && input.front() == '/') input.remove_prefix(1);
  // A full address on another host gets no key by this route: behind the web root its "://" still
  // holds a ':', which the parser refuses.
  auto repo = parse_github_url(fmt::format("{}{}", GITHUB_WEB_ROOT, input));
  if (!repo) return std::nullopt;
  return repo->key();
}

// A url without a key matches no repo.
bool same_origin(std::string_view url, const GithubRepo& repo) {
  auto key = origin_key(url);
  return key && *key == repo.key();
}

bool same_repo_key(std::string_view a, std::string_view b) {
  auto key_a = repo_key(a);
  auto key_b = repo_key(b);
  // One missing key is enough to fall through to the path comparison.
  if (key_a && key_b) return *key_a == *key_b;
  return same_path(std::filesystem::path(a), std::filesystem::path(b));
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // When resolving fails, for instance because the path does not exist, the path is compared as
  // given; the error_code overload keeps that from throwing.
  auto canonical_or_given = [](const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved;
  };
  // path's == compares element by element, so "a//b" and "a/b" are one path.
  return canonical_or_given(a) == canonical_or_given(b);
}

}  // namespace surface::repo
