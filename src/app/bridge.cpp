#include "app/bridge.h"

#include "app/bridge_reply.h"
#include "app/bridge_script.h"
#include "app/page_scheme.h"
#include "desktop_commands/dispatch.h"
#include "desktop_commands/page_message.h"

#include <sodium.h>

#include <optional>

namespace app {
namespace {

using nlohmann::json;

constexpr std::string_view PAGE_ROOT = "vellumo-app://localhost/";

std::string new_token() {
  if (sodium_init() < 0) abort();  // no random source: no token could be trusted
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// The message of this window's own page; none for anything else. WebKit shows the handlers to
// sub-frames and names no sender, so the page's address and the token are the only gate.
std::optional<desktop_commands::PageMessage> accepted(const BridgeWindow& window, JSCValue* message,
                                                      std::string_view name_key) {
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri || !std::string_view(uri).starts_with(PAGE_ROOT) || !jsc_value_is_string(message)) return std::nullopt;
  // The whole length, so a NUL inside reaches the reader, which refuses it.
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  auto body = desktop_commands::read_page_message(std::string_view(data ? data : "", size), window.token, name_key);
  g_bytes_unref(bytes);
  return body;
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& window = *static_cast<BridgeWindow*>(data);
  auto answer = std::make_shared<BridgeReply>(reply, message);
  auto body = accepted(window, message, "cmd");
  if (!body) {
    answer->answer(std::unexpected(std::string(desktop_commands::REFUSED_SENDER)));
    return TRUE;
  }
  desktop_commands::CommandContext context{
      .shell = window.commands.shell, .core = window.commands.core, .window_label = window.label};
  desktop_commands::answer_message(std::move(body->name), std::move(body->args), std::move(context), window.operations.post,
                                    [answer](const std::string& text) { answer->answer_text(text); }, body->newest_call);
  return TRUE;
}

gboolean on_operation(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& window = *static_cast<BridgeWindow*>(data);
  auto answer = std::make_shared<BridgeReply>(reply, message);
  const auto body = accepted(window, message, "op");
  if (!body) {
    answer->answer(std::unexpected(std::string(desktop_commands::REFUSED_SENDER)));
    return TRUE;
  }
  run_operation(window, body->name, body->args, answer);
  return TRUE;
}

bool allowed_scheme(std::string_view uri) {
  for (const std::string_view scheme : {"vellumo-app:", "vellumo-surface:", "about:", "data:", "blob:"})
    if (uri.starts_with(scheme)) return true;
  return false;
}

// A frame's own document: a surface, or an inline one. The program's page inside a frame would
// share the top frame's origin and so reach the page's bridge wrapper.
bool allowed_in_frame(std::string_view uri) {
  for (const std::string_view scheme : {"vellumo-surface:", "about:", "data:", "blob:"})
    if (uri.starts_with(scheme)) return true;
  return false;
}

// The top frame stays on the program's page; frames may load surfaces and inline documents;
// nothing opens a new window. Links for the browser go through open_external_url instead.
gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && allowed_scheme(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(response);
    if (top ? !(uri && std::string_view(uri).starts_with(PAGE_ROOT)) : !(uri && allowed_in_frame(uri))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(static_cast<BridgeWindow*>(data)->window));
}

}  // namespace

BridgeReply::~BridgeReply() {
  if (!m_answered) answer(std::unexpected(std::string("the window shell gave no answer")));
  webkit_script_message_reply_unref(m_reply);
  g_object_unref(m_context);
}

void BridgeReply::answer(const desktop_commands::Answer& answer) { answer_text(desktop_commands::reply_text(answer)); }

void BridgeReply::answer_text(const std::string& text) {
  if (m_answered) return;
  m_answered = true;
  // Made from the bytes and their length: made from a C string, a long thread's 4.6 MB answer
  // held the main loop 24-37 ms against 6-10 ms.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(m_context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(m_reply, value);
  g_object_unref(value);
}

WebKitWebView* create_bridged_view(BridgeWindow& window, WebKitWebContext* context, WebKitSettings* settings,
                                   bool automation) {
  window.token = new_token();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::vellumoBridge", G_CALLBACK(on_command), &window);
  g_signal_connect(content, "script-message-with-reply-received::vellumoShell", G_CALLBACK(on_operation), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vellumoBridge", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vellumoShell", nullptr);
  const std::string source = bridge_script(window.label, window.token);
  const char* app_pages[] = {"vellumo-app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &window);
  return view;
}

}  // namespace app
