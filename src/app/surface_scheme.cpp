/*
 * Serves the vellumo-surface scheme inside WebKit. Registration gives the context one
 * heap-allocated SchemeState and marks the scheme secure and CORS-enabled; after that WebKit calls
 * answer_surface_request with that state. The handler passes the request's URI to
 * desktop_commands::respond and turns the returned status, headers and body into a WebKit
 * response.
 */
#include "app/surface_scheme.h"

#include "desktop_commands/surface_scheme.h"

#include <libsoup/soup.h>

#include <string>

namespace app {
namespace {

// Lives as long as the registration: the destroy callback given to WebKit deletes it. Its
// shared_ptr keeps the core alive for requests that come late.
struct SchemeState {
  std::shared_ptr<desktop_commands::CoreState> core;
  desktop_commands::AppDataDir app_data_dir;
};

void answer_surface_request(WebKitURISchemeRequest* request, void* data) {
  auto& state = *static_cast<SchemeState*>(data);
  const auto response = desktop_commands::respond(*state.core, state.app_data_dir, webkit_uri_scheme_request_get_uri(request));
  // g_bytes_new copies the body, because WebKit may still be reading the stream after `response`
  // is destroyed on return.
  GBytes* body = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  // Finishing the request took its own references, so these only drop the local ones.
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void register_surface_scheme(WebKitWebContext* context, std::shared_ptr<desktop_commands::CoreState> core,
                             desktop_commands::AppDataDir app_data_dir) {
  auto* state = new SchemeState{std::move(core), std::move(app_data_dir)};
  webkit_web_context_register_uri_scheme(context, "vellumo-surface", answer_surface_request, state,
                                         [](void* data) { delete static_cast<SchemeState*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "vellumo-surface");
  // The page reads an entry's status before showing its frame, across origins.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vellumo-surface");
}

}  // namespace app
