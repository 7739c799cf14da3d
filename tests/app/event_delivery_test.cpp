// Events on their way from workers to a window's page: through the queue on the main loop, then
// one call at a time into the page, which answers each a while later, as a web process does.
#include "app/event_delivery.h"
#include "app/event_queue.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

namespace {

using nlohmann::json;


// A page that runs one call when told to, and records the events it was handed.
struct FakePage {
  std::vector<json> seen = {};
  std::deque<std::function<void()>> running = {};
  std::size_t calls = 0;
  std::size_t most_running = 0;

  app::EventDelivery::Run run() {
    return [this](const std::string& events, std::function<void()> done) {
      ++calls;
      for (const auto& event : json::parse(events)) seen.push_back(event);
      running.push_back(std::move(done));
      most_running = std::max(most_running, running.size());
    };
  }
  void finish_one() {
    if (running.empty()) return;
    auto done = std::move(running.front());
    running.pop_front();
    done();
  }
};

TEST(EventDelivery, HandsInterleavedEventsToThePageInOrderEachOnceOneScriptAtATime) {
  std::vector<app::QueuedEvent> pushed;
  json expected = json::array();
  for (int i = 0; i < 3000; ++i) {
    const json kinds[] = {
        json::array({"chat://delta", {{"request_id", "r1"}, {"seq", i}, {"text", "t\"ö\n" + std::to_string(i)}}}),
        json::array({"chat://tool", {{"request_id", "r1"}, {"tool", "palette_set"}, {"ok", i % 2 == 0}}}),
        json::array({"surfaces://changed", nullptr}),
        json::array({"chat://delta", {{"request_id", "r2"}, {"seq", i}, {"text", ""}}}),
    };
    const auto& kind = kinds[i % 4];
    // Every fifth goes to another window only, and must not reach this one.
    const bool elsewhere = i % 5 == 4;
    pushed.push_back({.target = elsewhere ? std::optional<std::string>("window-2") : std::nullopt,
                      .event = kind[0].get<std::string>(), .payload_json = kind[1].dump()});
    if (!elsewhere) expected.push_back(kind);
  }

  FakePage page;
  auto delivery = app::EventDelivery::create(page.run());
  app::EventQueue queue([&](const app::QueuedEvent& event) {
    if (!event.target || *event.target == "main") delivery->add(event.event, event.payload_json);
  });
  std::thread worker([&] {
    for (auto& event : pushed) queue.push(event);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (page.seen.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    page.finish_one();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  worker.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  while (!page.running.empty()) page.finish_one();

  EXPECT_EQ(json(page.seen), expected);
  EXPECT_EQ(page.most_running, 1u);
  EXPECT_LT(page.calls, expected.size()) << "events that waited together go as one call";
}

TEST(EventDelivery, SendsWhatWaitsAtOnceWhenAskedAndNothingAfterItsWindowIsGone) {
  FakePage page;
  auto delivery = app::EventDelivery::create(page.run());
  delivery->add("chat://delta", R"({"text":"a"})");
  delivery->add("chat://delta", R"({"text":"b"})");
  delivery->add("chat://done", R"({"text":"ab"})");
  ASSERT_EQ(page.calls, 1u);  // "a" runs; "b" and done wait for it
  delivery->send_waiting();
  EXPECT_EQ(page.calls, 2u);
  EXPECT_EQ(json(page.seen), json::parse(R"([["chat://delta",{"text":"a"}],["chat://delta",{"text":"b"}],
                                             ["chat://done",{"text":"ab"}]])"));
  delivery->send_waiting();  // nothing waits: nothing is sent
  EXPECT_EQ(page.calls, 2u);

  delivery->add("chat://delta", R"({"text":"c"})");  // waits for the two running
  delivery.reset();
  while (!page.running.empty()) page.finish_one();
  EXPECT_EQ(page.calls, 2u);
}

}  // namespace
