// Reading a pipe line by line through an 8 KiB buffer, with a bound on one line: the reader never
// holds more than the bound (plus its buffer), however much a peer writes without a line break.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace surface::backend {

class LineReader {
 public:
  enum class Outcome { Line, End, Oversized, Error };

  // `max_line`: the most bytes one line may take, its line feed included; 0 for no bound.
  LineReader(int fd, std::size_t max_line);

  // Line: `line` holds the bytes up to and including the line feed (or up to the end of the
  // stream for a last line without one). Oversized: `max_line` bytes came without a line feed;
  // `line` holds them. Error: `error` is the system's errno.
  Outcome next(std::string& line);
  int error() const { return m_error; }

 private:
  bool fill();

  int m_fd;
  std::size_t m_max_line;
  std::vector<char> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  int m_error = 0;
};

}  // namespace surface::backend
