/*
 * Turns a request address into a response: the address is split into a surface id and a relative
 * path, the id is looked up in the install registry, and the path is read from that surface's
 * folder. `parse_surface_url` makes the checks that need only text, `serve_surface` then checks
 * the registry and the disk, and `response_for` turns either outcome into status, headers and
 * body. The steps pass `std::expected` along, so the first `Refusal` ends the walk and its status
 * becomes the response's.
 */
#include "surface/scheme/scheme_server.h"

#include "core/util/text.h"
#include "core/util/utf8.h"
#include "surface/install/install_rows.h"
#include "surface/manifest/manifest.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace surface::scheme {
namespace {

constexpr std::string_view PLAIN_TEXT = "text/plain; charset=utf-8";

std::unexpected<Refusal> refuse(int status, std::string message) { return std::unexpected(Refusal{status, std::move(message)}); }

// Bytes outside A-Z pass through, so UTF-8 sequences stay intact and the result does not depend on
// the locale as `std::tolower` does.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// -1 marks a character that is no hex digit; `percent_decode` must test for it before combining
// two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// First part and the rest after the first "/" (empty rest when there is none).
std::pair<std::string_view, std::string_view> split_first(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return {text, {}};
  // "a/b/c" gives "a" and "b/c". Both are views into the caller's text, not copies, and
  // `parse_surface_url` measures positions with them.
  return {text.substr(0, slash), text.substr(slash + 1)};
}

bool has_control_character(std::string_view segment) {
  for (std::size_t at = 0; at < segment.size();) {
    // Walks code points, not bytes: 0x80 to 0x9F are controls as code points but also ordinary
    // continuation bytes. "À" is C3 80, and a byte-wise test would refuse it.
    const auto decoded = core::util::decode_at(segment, at);
    const char32_t c = decoded.value;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    at += decoded.length;
  }
  return false;
}

// Must be given the decoded path: by then "%2e%2e" has become ".." and "%2F" a real separator, so
// escapes cannot hide a segment from these tests.
std::expected<void, Refusal> check_path(const std::string& path) {
  if (path.empty()) return refuse(400, "no file was named — a frame URL is /<surface id>/<path to a file in the bundle>");
  if (path.front() == '/') return refuse(400, fmt::format("'{}' is absolute — paths are relative to the surface's directory", path));
  if (path.find('\\') != std::string::npos) return refuse(400, fmt::format("'{}' uses backslashes — use forward slashes", path));
  if (path.find(':') != std::string::npos)
    return refuse(400, fmt::format("'{}' contains ':' — neither a drive letter nor a URL belongs in a surface path", path));
  std::string_view rest = path;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // A trailing slash also ends here: "css/" gives "css", then an empty rest, so a folder address
    // is refused with 400 and no index file is looked for.
    if (segment.empty() || segment == "." || segment == "..")
      return refuse(400, fmt::format("'{}' must not escape the surface's directory (empty, '.' or '..' segments)", path));
    if (has_control_character(segment)) return refuse(400, fmt::format("'{}' contains a control character", path));
    if (slash == std::string_view::npos) return {};
    rest = rest.substr(slash + 1);
  }
}

// Component-wise, so "/s/demo-x" is not inside "/s/demo".
bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  // `folder` running out first means all its components matched. The comparison is purely textual,
  // so both paths must be canonical already, or a link or ".." could make it answer wrongly.
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
    if (f == file.end() || *f != *d) return false;
  return true;
}

std::expected<std::string, std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::strerror(errno));
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::unexpected(std::string("the read failed part-way"));
  return bytes;
}

}  // namespace

// Decodes in a single pass: "%2525" becomes "%25" and is not decoded again. A "+" stays a plus
// sign.
std::expected<std::string, Refusal> percent_decode(std::string_view piece) {
  std::string decoded;
  decoded.reserve(piece.size());
  for (std::size_t at = 0; at < piece.size(); ++at) {
    if (piece[at] != '%') {
      decoded.push_back(piece[at]);
      continue;
    }
    // The count includes the '%' itself, so an escape needs 3 characters; "%4" at the end leaves 2
    // and is refused before the reads below could pass the end.
    if (piece.size() - at < 3) return refuse(400, fmt::format("'{}' ends in a broken percent-escape", piece));
    const int high = hex_value(piece[at + 1]), low = hex_value(piece[at + 2]);
    if (high < 0 || low < 0) return refuse(400, fmt::format("'{}' contains a broken percent-escape", piece));
    // "%2F" gives 2 * 16 + 15 = 47, which is '/'. The loop's own increment skips the '%', and the
    // 2 added below skips the digits.
    decoded.push_back(static_cast<char>(high * 16 + low));
    at += 2;
  }
  // Checked on the whole piece, because one character may span several escapes: "%C3%A9" is valid
  // only once both bytes are joined.
  if (!core::util::is_valid_utf8(decoded)) return refuse(400, fmt::format("'{}' is not valid UTF-8 once decoded", piece));
  return decoded;
}

std::expected<SurfaceAddress, Refusal> parse_surface_url(std::string_view address) {
  const std::string_view trimmed = core::util::trim(address);
  constexpr std::array<std::string_view, 3> prefixes = {"vellumo-surface://", "http://vellumo-surface.localhost/",
                                                        "https://vellumo-surface.localhost/"};
  std::string_view rest;
  bool matched = false;
  for (const auto prefix : prefixes)
    if (trimmed.starts_with(prefix)) {
      rest = trimmed.substr(prefix.size());
      matched = true;
      break;
    }
  if (!matched)
    return refuse(404, fmt::format("'{}' is not a {}:// request — the host serves nothing else", trimmed, SCHEME));
  // The query and fragment are cut off before decoding, so a file name holding an escaped "%3F"
  // keeps its question mark.
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto [id_segment, path_rest] = split_first(rest);
  if (id_segment.empty() || equals_ignoring_ascii_case(id_segment, "localhost"))
    std::tie(id_segment, path_rest) = split_first(path_rest);
  const auto base_length = static_cast<std::size_t>(id_segment.data() + id_segment.size() - trimmed.data());
  // Decoding comes after the split, so an escaped slash stays inside its segment and cannot move
  // the border between id and path.
  auto id = percent_decode(id_segment);
  if (!id) return std::unexpected(id.error());
  if (!manifest::is_kebab_id(*id))
    return refuse(400, fmt::format("'{}' is not a surface id (kebab-case, lowercase letters, digits and single dashes)", *id));
  // Reached by a second "localhost" after the skipped one, or by an escaped spelling such as
  // "%6Cocalhost", which the comparison above sees undecoded.
  if (*id == "localhost") return refuse(400, "'localhost' is the scheme's own authority, not a surface");
  auto path = percent_decode(path_rest);
  if (!path) return std::unexpected(path.error());
  if (auto checked = check_path(*path); !checked) return std::unexpected(checked.error());
  return SurfaceAddress{std::move(*id), std::move(*path), std::string(trimmed.substr(0, base_length)) + "/"};
}

std::expected<ServedFile, Refusal> serve_surface(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                                 std::string_view address) {
  auto parsed = parse_surface_url(address);
  if (!parsed) return std::unexpected(parsed.error());
  const auto& [id, path, base] = *parsed;
  auto row = install::surface_install_get(store, id);
  // Two levels of result: an outer error means the registry itself failed (500), an empty value
  // inside means the surface is not installed (404). A folder without a registry row is therefore
  // not served.
  if (!row) return refuse(500, fmt::format("the surface registry could not be read: {}", row.error().text()));
  if (!*row) return refuse(404, fmt::format("no surface '{}' is installed on this machine", core::util::excerpt(id)));
  const auto folder = install::installed_folder(surfaces_dir, id);
  const auto file = folder / path;
  struct stat info {};
  // `lstat` describes a link itself instead of its target, so a link as the last component is seen
  // here. Linked folders further up the path are left to the canonical comparison below.
  if (::lstat(file.c_str(), &info) != 0) return refuse(404, fmt::format("'{}' is not in surface '{}'", path, id));
  if (S_ISLNK(info.st_mode)) return refuse(403, fmt::format("'{}' is a link — a surface is served from its own plain files", path));
  if (!S_ISREG(info.st_mode)) return refuse(403, fmt::format("'{}' is not a file", path));
  std::error_code error;
  // Both sides are resolved, so a `surfaces_dir` that is itself reached through a link still
  // matches its own files.
  const auto canonical_folder = std::filesystem::canonical(folder, error);
  if (error) return refuse(404, fmt::format("surface '{}' has no files on disk", id));
  const auto canonical_file = std::filesystem::canonical(file, error);
  if (error) return refuse(404, fmt::format("'{}' could not be resolved", path));
  if (!lies_inside(canonical_file, canonical_folder))
    return refuse(403, fmt::format("'{}' resolves outside surface '{}'", path, id));
  auto bytes = read_whole(canonical_file);
  if (!bytes) return refuse(500, fmt::format("'{}' could not be read: {}", path, bytes.error()));
  return ServedFile{std::move(*bytes), content_type_for(path), base};
}

std::string content_type_for(std::string_view path) {
  // Only the last component counts: in "lib.v2/readme" the dot belongs to the folder, and the file
  // has no extension.
  const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension, so ".html" is served as plain
  // bytes.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = ascii_lower(c);
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"}, {"txt", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"}, {"xml", "application/xml"}, {"svg", "image/svg+xml"},
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"avif", "image/avif"}, {"ico", "image/x-icon"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"}, {"wasm", "application/wasm"},
      {"pdf", "application/pdf"}, {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"},
  };
  for (const auto& [known, type] : types)
    if (known == extension) return std::string(type);
  return "application/octet-stream";
}

std::string surface_policy(std::string_view base) {
  // The base's closing "/" matters: a policy source whose path ends in a slash covers everything
  // below it, while one without matches that exact path only.
  return fmt::format("default-src {} 'unsafe-inline' 'unsafe-eval' https: http: wss: ws: data: blob:", base);
}

Response response(int status, std::string_view content_type, std::string body, std::string_view policy) {
  return Response{.status = status,
                  .headers = {{"Content-Type", std::string(content_type)},
                              {"Access-Control-Allow-Origin", std::string(PAGE_ORIGIN)},
                              {"Cache-Control", "no-store"},
                              {"Cross-Origin-Resource-Policy", "same-origin"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy", std::string(policy)}},
                  .body = std::move(body)};
}

Response response_for(const std::expected<ServedFile, Refusal>& served) {
  // The message can quote parts of the address, so it goes out as plain text; with "nosniff" a
  // browser does not read it as markup.
  if (!served) return response(served.error().status, PLAIN_TEXT, served.error().message, "default-src 'none'");
  return response(200, served->content_type, served->bytes, surface_policy(served->base));
}

}  // namespace surface::scheme
