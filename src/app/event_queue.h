// Events on their way to the page. Any thread may push; one main-loop source drains the queue,
// so workers never wait on the main thread and events keep the order they were pushed in.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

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
  // Runs `task` on the main thread after the events pushed before it. Once the queue is closed
  // the task is never run.
  void post(std::function<void()> task);
  bool closed();
  // Stops delivery for good: the windows are going, though workers may still push.
  void close();

 private:
  static int drain(void* self);

  std::function<void(const QueuedEvent&)> m_deliver;
  std::mutex m_mutex;
  std::deque<std::variant<QueuedEvent, std::function<void()>>> m_events;
  unsigned m_source = 0;  // the pending drain, 0 when none is scheduled
  bool m_closed = false;
};

}  // namespace app
