// Collects what the code logs while the capture lives, so a test can check a warning. spdlog stays
// in log_capture.cpp: its header-only form costs each file that includes it seconds to compile.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace test_support {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;

 private:
  struct Loggers;
  std::unique_ptr<Loggers> m_loggers;
};

}  // namespace test_support
