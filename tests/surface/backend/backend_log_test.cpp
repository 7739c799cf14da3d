/*
 * Opens BackendLog on files in a temporary folder, writes through it and compares what is then on
 * disk. The tests cover the form of a line, the order of lines when write_after runs a step that
 * lets another thread write, and the move of a full file to the name ending in ".1". The last ones
 * make a rename or the creation of the folder fail.
 */
#include "surface/backend/backend_log.h"

#include "support/os_fault.h"
#include "support/temp_dir.h"
#include "surface/support/bundle_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace {

using surface::backend::BackendLog;
using surface_test::read_text;
using surface_test::write_file;

// Must equal the limit BackendLog itself uses: the tests prepare files of exactly this size, one
// byte less or ten bytes less.
constexpr std::size_t LIMIT = 8 * 1024 * 1024;

TEST(BackendLog, WritesOneStampedLineWithoutTrailingWhiteSpace) {
  test_support::TempDir dir;
  const auto path = dir / "logs" / "surface-backends" / "demo.log";
  auto log = BackendLog::open("demo", path);
  ASSERT_TRUE(log) << log.error();
  (*log)->write(">", "{\"id\":1}\r\n");
  (*log)->write("!", "tabs and spaces \t ");
  // MatchesRegex has to match the whole file, so a leftover carriage return, trailing blank or
  // extra line fails. The white space inside the second text stays.
  EXPECT_THAT(read_text(path), testing::MatchesRegex("\\[[0-9]{13}\\] \\[demo\\] > \\{\"id\":1\\}\n\\[[0-9]{13}\\] \\[demo\\] ! tabs and spaces\n"));
}

// A writer that the step wakes (the reader, given an answer) logs at once rather than waiting for
// the step's writer to run again, and its line still follows the one that waits for the step.
TEST(BackendLog, AWriterTheStepWakesLogsWithoutWaitingAndAfterTheStepsLine) {
  test_support::TempDir dir;
  const auto path = dir / "demo.log";
  auto log = BackendLog::open("demo", path);
  ASSERT_TRUE(log) << log.error();
  bool answered_during_step = false;
  std::future<void> answer;  // waited for after the step, so a writer held up still ends
  (*log)->write_after(">", "request", [&] {
    // The future lives outside the step because destroying one from std::async blocks until its
    // task ends: a local one would hang if the writer had to wait for the step.
    answer = std::async(std::launch::async, [&] { (*log)->write("<", "answer"); });
    // The wait is bounded, so a writer that is held up leaves the flag false after 5 seconds
    // instead of blocking the test for good.
    answered_during_step = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  answer.wait();
  EXPECT_TRUE(answered_during_step);
  EXPECT_THAT(read_text(path), testing::MatchesRegex("\\[[0-9]{13}\\] \\[demo\\] > request\n\\[[0-9]{13}\\] \\[demo\\] < answer\n"));
}

TEST(BackendLog, RotatesAFullFileWhenOpenedAndKeepsOneOlderGeneration) {
  // One byte below the limit the file stays as it is; at the limit it counts as full. Then it
  // replaces the older generation, whose 5 bytes are the text "older", and an empty file takes its
  // place.
  const struct { std::size_t size; bool rotated; } cases[] = {{LIMIT - 1, false}, {LIMIT, true}};
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const auto path = dir / "demo.log";
    write_file(path, std::string(c.size, 'x'));
    write_file(dir / "demo.log.1", "older");
    auto log = BackendLog::open("demo", path);
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ(std::filesystem::file_size(path), c.rotated ? 0 : c.size) << c.size;
    EXPECT_EQ(std::filesystem::file_size(dir / "demo.log.1"), c.rotated ? c.size : 5) << c.size;
  }
}

TEST(BackendLog, RotatesBeforeALineThatWouldPassTheLimitAndWritesAHugeLineWhole) {
  test_support::TempDir dir;
  const auto path = dir / "demo.log";
  // Leaves ten bytes free: opening does not rotate yet, and "short" with its line feed would fit,
  // but not together with the stamp and the label.
  write_file(path, std::string(LIMIT - 10, 'x'));
  auto log = BackendLog::open("demo", path);
  ASSERT_TRUE(log);
  (*log)->write("<", "short");  // over the limit with its stamp: rotates first
  EXPECT_EQ(std::filesystem::file_size(dir / "demo.log.1"), LIMIT - 10);
  EXPECT_TRUE(read_text(path).ends_with("] [demo] < short\n"));
  const std::string huge(LIMIT + 1, 'h');
  (*log)->write("<", huge);  // rotates again, then goes whole into the empty file
  // The second rotation has overwritten the file of x's, since one older generation is kept.
  EXPECT_TRUE(read_text(dir / "demo.log.1").ends_with("< short\n"));
  EXPECT_TRUE(read_text(path).ends_with(huge + "\n"));
  EXPECT_GT(std::filesystem::file_size(path), LIMIT);
}

TEST(BackendLog, KeepsAppendingWhenARotationFails) {
  test_support::TempDir dir;
  const auto path = dir / "demo.log";
  write_file(path, std::string(LIMIT, 'x'));
  // The fault is set before open() because a file already at the limit is rotated there.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::rename>(EACCES, {.times = -1});
  auto log = BackendLog::open("demo", path);
  ASSERT_TRUE(log) << log.error();
  (*log)->write("#", "stopped");
  (*log)->write("#", "stopped");
  EXPECT_EQ(fault.failed(), 1);  // no second try once a rotation failed
  // The old content must still be at the front, followed by exactly two new lines: a failed
  // rotation costs neither old nor new text.
  const auto text = read_text(path);
  EXPECT_EQ(text.substr(0, LIMIT), std::string(LIMIT, 'x'));
  EXPECT_EQ(std::ranges::count(text.substr(LIMIT), '\n'), 2);
}

TEST(BackendLog, OpeningFailsWhenTheFolderCannotBeMade) {
  test_support::TempDir dir;
  // A plain file stands where a folder is needed, so the path below it cannot be created.
  write_file(dir / "file", "x");
  auto log = BackendLog::open("demo", dir / "file" / "logs" / "demo.log");
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error(), "Not a directory");
}

}  // namespace
