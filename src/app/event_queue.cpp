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

bool EventQueue::closed() {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

void EventQueue::post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  if (m_closed) {
    // The windows are gone and the program is ending; what the task holds (a page's pending
    // answer) must not be released on this thread, so it is left for the exit to reclaim.
    new std::function<void()>(std::move(task));
    return;
  }
  m_events.emplace_back(std::move(task));
  if (!m_source) m_source = g_idle_add_full(G_PRIORITY_DEFAULT, &EventQueue::drain, this, nullptr);
}

void EventQueue::push(QueuedEvent event) {
  std::lock_guard lock(m_mutex);
  if (m_closed) return;
  m_events.emplace_back(std::move(event));
  // One drain at a time: a push while one is pending joins it rather than scheduling another.
  if (!m_source) m_source = g_idle_add_full(G_PRIORITY_DEFAULT, &EventQueue::drain, this, nullptr);
}

int EventQueue::drain(void* self) {
  auto& queue = *static_cast<EventQueue*>(self);
  std::deque<std::variant<QueuedEvent, std::function<void()>>> batch;
  {
    std::lock_guard lock(queue.m_mutex);
    batch.swap(queue.m_events);
    queue.m_source = 0;
  }
  for (auto& item : batch) {
    if (auto* event = std::get_if<QueuedEvent>(&item)) queue.m_deliver(*event);
    else std::get<std::function<void()>>(item)();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace app
