/*
 * Feeds bytes through a real pipe into LineReader and compares the outcomes and lines it hands
 * back with a literal list. read_all keeps reading until the first outcome that is not Line and
 * records that one too, so an expectation also pins how the reading ended.
 */
#include "surface/backend/line_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace {

using surface::backend::LineReader;
using Outcome = LineReader::Outcome;

// The outcomes and lines of reading `bytes` from a pipe with the bound `max_line`.
std::vector<std::pair<Outcome, std::string>> read_all(const std::string& bytes, std::size_t max_line) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // A pipe holds a limited number of bytes, so writing 100,000 of them before reading could block
  // for good. Closing the write end is what lets the reader see the end.
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < bytes.size()) at += static_cast<std::size_t>(::write(fds[1], bytes.data() + at, bytes.size() - at));
    ::close(fds[1]);
  });
  LineReader reader(fds[0], max_line);
  std::vector<std::pair<Outcome, std::string>> out;
  std::string line;
  for (;;) {
    const auto outcome = reader.next(line);
    out.emplace_back(outcome, line);
    if (outcome != Outcome::Line) break;
  }
  // Joined before the read end closes, because a write to a pipe without a reader raises SIGPIPE.
  writer.join();
  ::close(fds[0]);
  return out;
}

TEST(LineReader, SplitsLinesAndStopsAtTheBound) {
  using Lines = std::vector<std::pair<Outcome, std::string>>;
  EXPECT_EQ(read_all("ab\n\ncd", 8), (Lines{{Outcome::Line, "ab\n"}, {Outcome::Line, "\n"}, {Outcome::Line, "cd"}, {Outcome::End, ""}}));
  // The newline counts toward the bound: seven digits and a newline make exactly 8 bytes and fit,
  // while eight digits fill the bound with no newline among them.
  EXPECT_EQ(read_all("1234567\n", 8), (Lines{{Outcome::Line, "1234567\n"}, {Outcome::End, ""}}));
  EXPECT_EQ(read_all("12345678\n", 8), (Lines{{Outcome::Oversized, "12345678"}}));
  const std::string long_line(100'000, 'x');  // across many 8 KiB reads
  // A bound of 0 means no limit, so the 100,001-byte line comes back whole.
  EXPECT_EQ(read_all(long_line + "\nnext\n", 0),
            (Lines{{Outcome::Line, long_line + "\n"}, {Outcome::Line, "next\n"}, {Outcome::End, ""}}));
  EXPECT_EQ(read_all(long_line, 50'000), (Lines{{Outcome::Oversized, long_line.substr(0, 50'000)}}));
}

}  // namespace
