#include "vellumo/io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Points stdout at another file for one test and puts it back even when an assertion fails.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(const char* path) {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    int target = open(path, O_WRONLY);
    dup2(target, STDOUT_FILENO);
    close(target);
  }
  ~StdoutRedirect() {
    std::clearerr(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
  }

 private:
  int m_saved = -1;
};

// A result that never reached stdout must not count as printed.
TEST(PrintJson, FailsWhenStdoutRefusesTheWrite) {
  std::expected<void, std::string> printed;
  {
    StdoutRedirect full("/dev/full");
    printed = io::print_json(nlohmann::json{{"removed", true}});
  }
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "could not write to stdout: No space left on device");
}

}  // namespace
