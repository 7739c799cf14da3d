/*
 * Answers WebKit's requests for the embedded page out of a GResource. Registration ties the scheme
 * to one handler on the web context; for each request the handler cuts the URI down to a resource
 * path, looks up the bytes and takes the content type from the extension. HTML answers also carry
 * the policy text held in the same resource, read once and kept for the life of the process. A
 * path the resource lacks ends the request with an error, not with a status page.
 */
#include "app/page_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

extern "C" GResource* vellumo_page_get_resource(void);

namespace app {
namespace {

// Goes by what follows the last dot, matched by exact case: "app.js.map" counts as "map" and so as
// JSON, and a name without a dot gets the default. The answers are sent with nosniff, so a script
// or stylesheet whose extension is not listed here would be refused by the engine.
std::string_view content_type(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// A new reference the caller must release, or null when the resource holds no such path.
GBytes* page_file(const std::string& path) {
  const std::string resource = "/app/vellumo/page/" + path;
  return g_resource_lookup_data(vellumo_page_get_resource(), resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

// The page's build writes its policy beside it (ui/csp.ts); the placeholder page has none.
const std::string& page_policy() {
  // Empty when the resource has no policy file, and then no policy header is sent.
  static const std::string policy = [] {
    GBytes* bytes = page_file("content-security-policy.txt");
    if (!bytes) return std::string();
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Copied out before the bytes are released. The line ends trimmed below could not stand in a
    // header value.
    std::string text(data, size);
    g_bytes_unref(bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }();
  return policy;
}

void answer_page_request(WebKitURISchemeRequest* request, void*) {
  // Only the one host: another host would be another origin served the same page.
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  constexpr std::string_view root = "vellumo-app://localhost/";
  std::string path = uri.starts_with(root) ? std::string(uri.substr(root.size())) : std::string();
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "index.html";
  // A foreign host left the path empty, which by now reads "index.html", so the prefix has to be
  // tested again here.
  GBytes* bytes = uri.starts_with(root) && path.find("..") == std::string::npos ? page_file(path) : nullptr;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const std::string type(content_type(path));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // Each file only as its own type. The engine leaves the resource policy unchecked on a scheme
  // handler's answers; the surfaces' own policy is what keeps their frames off these files.
  soup_message_headers_append(headers, "Cross-Origin-Resource-Policy", "same-origin");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (type.starts_with("text/html") && !page_policy().empty())
    soup_message_headers_append(headers, "Content-Security-Policy", page_policy().c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  // The C calls need a terminated string, which a string_view does not promise.
  const std::string scheme(PAGE_SCHEME);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace app
