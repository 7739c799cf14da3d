#include "app/page_scheme.h"

#include <gio/gio.h>

#include <string>

extern "C" GResource* vellumo_page_get_resource(void);

namespace app {
namespace {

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

void answer(WebKitURISchemeRequest* request, void*) {
  // Only the one host: another host would be another origin served the same page.
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  constexpr std::string_view root = "vellumo-app://localhost/";
  std::string path = uri.starts_with(root) ? std::string(uri.substr(root.size())) : std::string();
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "index.html";
  const std::string resource = "/app/vellumo/page/" + path;
  GBytes* bytes = uri.starts_with(root) && path.find("..") == std::string::npos
                      ? g_resource_lookup_data(vellumo_page_get_resource(), resource.c_str(),
                                               G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
                      : nullptr;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const std::string type(content_type(path));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace app
