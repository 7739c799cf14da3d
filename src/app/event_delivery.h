// One window's events on their way into its page. At most one script of them runs in the page at
// a time; what arrives meanwhile waits and goes whole as the next script, so a fast stream costs
// the page one script a turn rather than one an event, and nothing piles up in the web process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app {

class EventDelivery : public std::enable_shared_from_this<EventDelivery> {
 public:
  // Hands a script to the page and calls `done` once the page has run it or cannot.
  using Run = std::function<void(const std::string& script, std::function<void()> done)>;

  static std::shared_ptr<EventDelivery> create(Run run) { return std::shared_ptr<EventDelivery>(new EventDelivery(std::move(run))); }

  // Queues one event behind those before it; sends at once when no script is running.
  void add(std::string_view event, std::string_view payload_json);
  // Sends what waits now, also while a script runs: whatever comes next must find these events
  // already on their way.
  void send_waiting();

 private:
  explicit EventDelivery(Run run) : m_run(std::move(run)) {}
  void delivered();

  Run m_run;
  std::string m_waiting;  // the waiting events, each "[event,payload]", joined by commas
  unsigned m_running = 0;
};

// The script that hands events, each "[event,payload]" joined by commas, to the page's listeners.
std::string delivery_script(std::string_view events);

}  // namespace app
