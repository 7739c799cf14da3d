// The desktop suite's entry: each case, one process under ctest, runs in a network of its own.
#include "desktop/webdriver_client.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  test_support::take_own_network();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
