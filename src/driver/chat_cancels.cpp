/*
 * Keeps one shared stop flag per request id, so one thread can ask another to stop. flag_for
 * registers, cancel raises and finish forgets; each trims the id and holds the mutex while using
 * the map.
 */
#include "driver/chat_cancels.h"

#include "core/util/text.h"

namespace driver::chat_stream {

CancelFlag ChatCancels::flag_for(std::string_view request_id) {
  const std::string_view id = core::util::trim(request_id);
  std::lock_guard lock(m_mutex);
  auto found = m_flags.find(id);
  // Asking again for a registered id returns the same flag, even one already raised.
  if (found == m_flags.end()) found = m_flags.emplace(std::string(id), std::make_shared<std::atomic<bool>>(false)).first;
  return found->second;
}

bool ChatCancels::cancel(std::string_view request_id) {
  const std::string_view id = core::util::trim(request_id);
  std::lock_guard lock(m_mutex);
  const auto found = m_flags.find(id);
  // An unknown id is not remembered, so a cancel sent before flag_for has no later effect.
  if (found == m_flags.end()) return false;
  found->second->store(true);
  return true;
}

void ChatCancels::finish(std::string_view request_id) {
  const std::string_view id = core::util::trim(request_id);
  std::lock_guard lock(m_mutex);
  const auto found = m_flags.find(id);
  // Without this a later request reusing the id would get the old flag, possibly already raised.
  if (found != m_flags.end()) m_flags.erase(found);
}

}  // namespace driver::chat_stream
