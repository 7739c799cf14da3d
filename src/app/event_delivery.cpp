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
  const std::string events = "[" + m_waiting + "]";
  m_waiting.clear();
  ++m_running;
  // The window may close before its page answers; the answer then finds nothing to send.
  m_run(events, [weak = weak_from_this()] {
    if (auto delivery = weak.lock()) delivery->delivered();
  });
}

void EventDelivery::delivered() {
  if (m_running > 0) --m_running;
  if (m_running == 0) send_waiting();
}

}  // namespace app
