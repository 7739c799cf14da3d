// The answer to one bridge message, given now or later (a dialog answers when it closes). The
// page's script reads {"ok": value} as the resolved value and {"error": text} as the rejection.
#pragma once

#include "desktop_commands/dispatch.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace app {

class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : m_reply(webkit_script_message_reply_ref(reply)), m_context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;

  // Every message gets exactly one answer; later calls are ignored.
  void answer(const desktop_commands::Answer& answer);
  // The answer already written as reply_text gives it.
  void answer_text(const std::string& text);

 private:
  WebKitScriptMessageReply* m_reply;
  JSCContext* m_context;
  bool m_answered = false;
};

struct BridgeWindow;

// Runs one window-shell operation for the window's page.
void run_operation(BridgeWindow& window, std::string_view op, const nlohmann::json& args,
                   std::shared_ptr<BridgeReply> reply);

}  // namespace app
