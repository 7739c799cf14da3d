#include "support/log_capture.h"

namespace test_support {

LogCapture::LogCapture()
    : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)), m_previous(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
  logger->set_pattern("%l: %v");
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(m_previous); }

std::vector<std::string> LogCapture::lines() const {
  auto lines = m_sink->last_formatted();
  for (auto& line : lines)
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return lines;
}

}  // namespace test_support
