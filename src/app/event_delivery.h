// One window's events on their way into its page. While a call of them runs in the page, what
// arrives waits and goes whole as the next call, so a fast stream costs the page one call a turn
// rather than one an event. An answer posted from a worker waits for no call: `send_waiting` first
// sends the events queued before it, beside a call still running, so the page hears them before
// the answer. The events go as the JSON text of one list, which the page parses as data: written
// into a script's source, a list of tens of thousands of events was compiled as code, a megabyte
// in about 170 ms.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app {

class EventDelivery : public std::enable_shared_from_this<EventDelivery> {
 public:
  // Hands the page `events`, the JSON text of a list of [event, payload], and calls `done` once
  // the page has run DELIVER_EVENTS on it or cannot.
  using Run = std::function<void(const std::string& events, std::function<void()> done)>;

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

// The body of the function the page runs with its argument `events`, handing them to its listeners.
inline constexpr std::string_view DELIVER_EVENTS =
    "window.__VELLUMO_SHELL__ && window.__VELLUMO_SHELL__.__deliver(JSON.parse(events));";

}  // namespace app
