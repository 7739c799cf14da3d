#include "app/bridge_script.h"

#include "desktop_commands/dispatch.h"

#include <nlohmann/json.hpp>

namespace app {
namespace {

// window.__VELLUMO_SHELL__, frozen and not configurable:
//   label                      this window's label
//   invoke(cmd, args, {onNewest})
//                              a command; resolves with its answer, rejects with its error text;
//                              onNewest(rows), when given, may be called once before with the
//                              newest rows of a list answer, never after the answer
//   shell(op, args)            a window-shell operation, answered the same way
//   listen(event, handler)     handler({event, payload}) for each event; returns the unlisten function
// The program calls __deliver([[event, payload], ...]) to hand over the events waiting for this
// window, in the order they were sent.
constexpr std::string_view SCRIPT = R"JS((() => {
  "use strict";
  const token = __TOKEN__;
  const label = __LABEL__;
  const newestEvent = __NEWEST_EVENT__;
  const handlers = window.webkit.messageHandlers;
  const commands = handlers.vellumoBridge;
  const operations = handlers.vellumoShell;
  const post = (handler, body) =>
    handler.postMessage(JSON.stringify(body)).then((reply) => {
      const answer = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
      return answer.ok;
    });
  const listeners = new Map();
  let nextListener = 1;
  const newest = new Map();
  let nextCall = 1;
  const shell = Object.freeze({
    label,
    invoke: (cmd, args = {}, options = {}) => {
      if (typeof options?.onNewest !== "function") return post(commands, { token, cmd: String(cmd), args });
      const call = nextCall++;
      newest.set(call, options.onNewest);
      return post(commands, { token, cmd: String(cmd), args, newest: call }).finally(() => newest.delete(call));
    },
    shell: (op, args = {}) => post(operations, { token, op: String(op), args }),
    listen: (event, handler) => {
      const id = nextListener++;
      listeners.set(id, { event: String(event), handler });
      return () => { listeners.delete(id); };
    },
    __deliver: (events) => {
      for (const [event, payload] of events) {
        if (event === newestEvent) {
          const take = newest.get(payload?.call);
          newest.delete(payload?.call);
          try { take?.(payload.rows); } catch (error) { console.error(error); }
          continue;
        }
        for (const listener of [...listeners.values()]) {
          if (listener.event !== event) continue;
          try { listener.handler({ event, payload }); } catch (error) { console.error(error); }
        }
      }
    },
  });
  Object.defineProperty(window, "__VELLUMO_SHELL__", { value: shell, writable: false, configurable: false });
})();
)JS";

void replace(std::string& text, std::string_view marker, const std::string& value) {
  text.replace(text.find(marker), marker.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view label, std::string_view token) {
  std::string script(SCRIPT);
  replace(script, "__TOKEN__", nlohmann::json(std::string(token)).dump());
  replace(script, "__LABEL__", nlohmann::json(std::string(label)).dump());
  replace(script, "__NEWEST_EVENT__", nlohmann::json(std::string(desktop_commands::NEWEST_ROWS_EVENT)).dump());
  return script;
}

}  // namespace app
