#include "app/event_delivery.h"

#include <nlohmann/json.hpp>

namespace app {

void EventDelivery::add(std::string_view event, std::string_view payload_json) {
  if (!m_waiting.empty()) m_waiting += ',';
  m_waiting += '[';
  m_waiting += nlohmann::json(std::string(event)).dump();
  m_waiting += ',';
  m_waiting += payload_json;
  m_waiting += ']';
  if (m_running == 0) send_waiting();
}

void EventDelivery::send_waiting() {
  if (m_waiting.empty()) return;
  const std::string script = delivery_script(m_waiting);
  m_waiting.clear();
  ++m_running;
  // The window may close before its page answers; the answer then finds nothing to send.
  m_run(script, [weak = weak_from_this()] {
    if (auto delivery = weak.lock()) delivery->delivered();
  });
}

void EventDelivery::delivered() {
  if (m_running > 0) --m_running;
  if (m_running == 0) send_waiting();
}

std::string delivery_script(std::string_view events) {
  std::string script = "window.__VELLUMO_SHELL__ && window.__VELLUMO_SHELL__.__deliver([";
  script += events;
  script += "]);";
  return script;
}

}  // namespace app
