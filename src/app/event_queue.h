// Events on their way to the page. Any thread may push; one main-loop source drains the queue,
// so workers never wait on the main thread and events keep the order they were pushed in.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace app {

struct QueuedEvent {
  std::optional<std::string> target = {};  // a window label; none: every window
  std::string event = {};
  std::string payload_json = {};
};

class EventQueue {
 public:
  // `deliver` runs on the main thread for each event, in order.
  explicit EventQueue(std::function<void(const QueuedEvent&)> deliver) : m_deliver(std::move(deliver)) {}
  ~EventQueue();

  // Dropped once the queue is closed.
  void push(QueuedEvent event);
  // Stops delivery for good: the windows are going, though workers may still push.
  void close();

 private:
  static int drain(void* self);

  std::function<void(const QueuedEvent&)> m_deliver;
  std::mutex m_mutex;
  std::deque<QueuedEvent> m_events;
  unsigned m_source = 0;  // the pending drain, 0 when none is scheduled
  bool m_closed = false;
};

}  // namespace app
