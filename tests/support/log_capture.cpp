/*
 * Swaps spdlog's default logger for one that writes to memory, and puts the former one back on
 * destruction.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace test_support {

struct LogCapture::Loggers {
  // Holds the latest 256 messages; older ones drop out.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
  std::shared_ptr<spdlog::logger> previous;
};

LogCapture::LogCapture()
    : m_loggers(new Loggers{std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256), spdlog::default_logger()}) {
  auto logger = std::make_shared<spdlog::logger>("capture", m_loggers->sink);
  logger->set_pattern("%l: %v");
  spdlog::set_default_logger(logger);
}

// Nested captures must end in reverse order, since each restores the logger it found.
LogCapture::~LogCapture() { spdlog::set_default_logger(m_loggers->previous); }

std::vector<std::string> LogCapture::lines() const {
  auto lines = m_loggers->sink->last_formatted();
  for (auto& line : lines)
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return lines;
}

}  // namespace test_support
