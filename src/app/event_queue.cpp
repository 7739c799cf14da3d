#include "app/event_queue.h"

#include <glib.h>

namespace app {

EventQueue::~EventQueue() { close(); }

void EventQueue::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_events.clear();
  if (m_source) g_source_remove(m_source);
  m_source = 0;
}

void EventQueue::push(QueuedEvent event) {
  std::lock_guard lock(m_mutex);
  if (m_closed) return;
  m_events.push_back(std::move(event));
  // One drain at a time: a push while one is pending joins it rather than scheduling another.
  if (!m_source) m_source = g_idle_add_full(G_PRIORITY_DEFAULT, &EventQueue::drain, this, nullptr);
}

int EventQueue::drain(void* self) {
  auto& queue = *static_cast<EventQueue*>(self);
  std::deque<QueuedEvent> batch;
  {
    std::lock_guard lock(queue.m_mutex);
    batch.swap(queue.m_events);
    queue.m_source = 0;
  }
  for (const auto& event : batch) queue.m_deliver(event);
  return G_SOURCE_REMOVE;
}

}  // namespace app
