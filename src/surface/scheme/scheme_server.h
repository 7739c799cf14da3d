// The "vellumo-surface" scheme's answers, without WebKit: an address becomes a surface id and a
// relative path, and the path becomes the bytes of a plain file inside that installed surface's
// folder, or a refusal with an HTTP status. Nothing is cached; every request reads the disk.
#pragma once

#include "core/store/store.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace surface::scheme {

inline constexpr std::string_view SCHEME = "vellumo-surface";
// The program's own page: the one reader allowed across origins. Each surface has an origin of
// its own, so "*" would let any surface read every other one's files (and what its backend
// wrote into its bundle folder).
inline constexpr std::string_view PAGE_ORIGIN = "vellumo-app://localhost";

struct Refusal {
  int status = 400;  // 400, 403, 404, 500, or 503 while the surfaces folder is held too long
  std::string message = {};
  bool operator==(const Refusal&) const = default;
};

struct SurfaceAddress {
  std::string surface_id = {};
  std::string path = {};  // decoded, relative, checked
  // The address as written up to its surface id, and a "/": every file of this surface, under
  // the surface's own host or under the scheme's shared one.
  std::string base = {};
  bool operator==(const SurfaceAddress&) const = default;
};

struct ServedFile {
  std::string bytes = {};
  std::string content_type = {};
  std::string base = {};  // the address's `base`
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};  // in the order sent
  std::string body = {};
};

// The id and path named by an address of one of the three accepted forms, or why not.
std::expected<SurfaceAddress, Refusal> parse_surface_url(std::string_view address);

// One piece of an address with its %XX escapes decoded; always 400 on refusal.
std::expected<std::string, Refusal> percent_decode(std::string_view piece);

// The file the address names inside an installed surface, with its content type.
std::expected<ServedFile, Refusal> serve_surface(const core::store::Store& store, const std::filesystem::path& surfaces_dir,
                                                 std::string_view address);

// The content type of the path's last extension (ASCII case ignored).
std::string content_type_for(std::string_view path);

// What the documents and workers of the surface at `base` may load: its own files and the web,
// never another surface's files nor the program's page. WebKitGTK leaves a scheme handler's
// answers out of the resource policy's check, so this is the guard it enforces on element loads;
// naming the base rather than the origin keeps it when a frame moves to the shared host.
std::string surface_policy(std::string_view base);

// A response with "Content-Type", "Access-Control-Allow-Origin" (the page's origin),
// "Cache-Control: no-store", "Cross-Origin-Resource-Policy: same-origin",
// "X-Content-Type-Options: nosniff" and "Content-Security-Policy" (`policy`). The allowed
// origin governs only reads in CORS mode; the other three keep a surface from loading another's
// file as a script, style or image, and any file from running as another type.
Response response(int status, std::string_view content_type, std::string body, std::string_view policy);

// `serve_surface`'s answer as a response, under its surface's policy; a refusal as its status
// with a plain-text message, under a policy that loads nothing.
Response response_for(const std::expected<ServedFile, Refusal>& served);

}  // namespace surface::scheme
