#include "driver/chat_cancels.h"

#include <gtest/gtest.h>

using driver::chat_stream::ChatCancels;

TEST(ChatCancels, KeysFlagsByTheTrimmedRequestId) {
  ChatCancels cancels;
  const auto flag = cancels.flag_for("r1");
  EXPECT_EQ(cancels.flag_for(" r1 "), flag);
  EXPECT_FALSE(flag->load());

  EXPECT_TRUE(cancels.cancel(" r1"));
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(cancels.flag_for("r1"), flag) << "an existing flag is returned as it is, raised";
  EXPECT_TRUE(cancels.flag_for("r1")->load());

  EXPECT_FALSE(cancels.cancel("never-registered"));
  EXPECT_FALSE(cancels.flag_for("never-registered")->load()) << "a failed cancel enters nothing raised";

  cancels.finish("r1 ");
  const auto fresh = cancels.flag_for("r1");
  EXPECT_NE(fresh, flag);
  EXPECT_FALSE(fresh->load());
  EXPECT_TRUE(flag->load()) << "a worker still holding the old flag keeps seeing it raised";
}
