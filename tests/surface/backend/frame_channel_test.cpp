#include "surface/backend/frame_channel.h"

#include <gtest/gtest.h>

#include <string>

using namespace surface::backend;
using Clock = std::chrono::steady_clock;

namespace {

// Ids as the parser reads them from a line: unsigned.
StdoutFrame line(nlohmann::json value) {
  const auto bytes = value.dump().size() + 1;
  return {.value = std::move(value), .bytes = bytes};
}

}  // namespace

// The reader may run far ahead of the waiting call: an answer that came before a flood is still
// the call's, and the flood counts only what no request asked for.
TEST(FrameChannel, AnAnswerSentBeforeAFloodIsStillReceivedAndNotCounted) {
  FrameChannel channel;
  channel.await(7);
  ASSERT_EQ(channel.send(line({{"id", 7u}, {"result", "flooded"}})), FrameChannel::Sent::Queued);
  std::uint64_t junk = 0;
  for (std::size_t i = 0; i < MAX_WAITING_LINES; ++i) {
    auto frame = line({{"id", 1000 + i}});
    junk += frame.bytes;
    ASSERT_EQ(channel.send(std::move(frame)), FrameChannel::Sent::Queued);
  }
  auto last = line({{"id", 9999u}});
  junk += last.bytes;
  ASSERT_EQ(channel.send(std::move(last)), FrameChannel::Sent::Flooded);

  StdoutFrame frame;
  ASSERT_EQ(channel.receive(Clock::now(), frame), FrameChannel::Received::Frame);
  EXPECT_EQ(frame.value->at("result"), "flooded");
  EXPECT_EQ(channel.receive(Clock::now(), frame), FrameChannel::Received::Flooded);
  ASSERT_TRUE(channel.flood());
  EXPECT_EQ(channel.flood()->lines, MAX_WAITING_LINES + 1);
  EXPECT_EQ(channel.flood()->bytes, junk);
}

// Order holds around the awaited answer, so the caller sees a stray id as the protocol break it is.
TEST(FrameChannel, FramesAreReceivedInTheOrderSentAroundTheAnswer) {
  FrameChannel channel;
  channel.await(2);
  channel.send(line({{"id", 1u}, {"result", "late"}}));
  channel.send(line({{"id", 2u}, {"result", "mine"}}));
  channel.send(line({{"id", 2u}, {"result", "again"}}));
  StdoutFrame frame;
  for (const auto* expected : {"late", "mine", "again"}) {
    ASSERT_EQ(channel.receive(Clock::now(), frame), FrameChannel::Received::Frame);
    EXPECT_EQ(frame.value->at("result"), expected);
  }
  EXPECT_EQ(channel.receive(Clock::now(), frame), FrameChannel::Received::TimedOut);
}
