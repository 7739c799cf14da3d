/*
 * Cuts a descriptor's byte stream into lines: next() consumes the buffer and calls fill() only
 * once it is used up, so bytes after a line feed wait for the next call.
 */
#include "surface/backend/line_reader.h"

#include "core/os/os_calls.h"

#include <cerrno>
#include <cstring>

namespace surface::backend {

namespace {
constexpr std::size_t BUFFER_SIZE = 8 * 1024;
}

LineReader::LineReader(int fd, std::size_t max_line) : m_fd(fd), m_max_line(max_line), m_buffer(BUFFER_SIZE) {}

bool LineReader::fill() {
  for (;;) {
    const auto got = core::os::os().read(m_fd, m_buffer.data(), m_buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) m_error = errno;
    if (got <= 0) return false;
    m_begin = 0;
    m_end = static_cast<std::size_t>(got);
    return true;
  }
}

LineReader::Outcome LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    if (m_begin == m_end && !fill()) {
      // fill() returns false for both end of stream and a failed read; m_error tells them apart.
      if (m_error != 0) return Outcome::Error;
      return line.empty() ? Outcome::End : Outcome::Line;
    }
    std::size_t take = m_end - m_begin;
    // With a bound of 10 and 8 bytes held, at most 2 more are taken; a line feed as the tenth byte
    // still gives Line, being checked before the bound.
    if (m_max_line != 0) take = std::min(take, m_max_line - line.size());
    const char* start = m_buffer.data() + m_begin;
    const void* feed = std::memchr(start, '\n', take);
    if (feed) take = static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1;
    line.append(start, take);
    m_begin += take;
    if (feed) return Outcome::Line;
    if (m_max_line != 0 && line.size() == m_max_line) return Outcome::Oversized;
  }
}

}  // namespace surface::backend
