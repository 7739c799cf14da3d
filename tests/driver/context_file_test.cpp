/*
 * Checks how a path typed by a user becomes a context file, using real files in a temporary
 * directory made by each test. Accepted files are compared by name, canonical path, byte count and
 * text. Refused ones go through a helper that turns the result into its error text, so a table of
 * paths and messages can cover them. The last test makes a read fail part way to reach the error
 * path that ordinary files do not trigger.
 */
#include "driver/context_file.h"

#include "core/json/view_json.h"
#include "support/os_fault.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
// file closed before the path is returned.
fs::path write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// An unexpected success becomes the word "accepted", so it shows up as a plain text mismatch in
// the comparison.
std::string refusal_of(const std::string& path) {
  auto r = driver::context_file::read_context_file(path);
  if (r) return "accepted";
  return r.error();
}

}  // namespace

// The blanks and newline around the path are trimmed. The size counts bytes, not characters: "é"
// takes two in UTF-8, so eight characters make 9.
TEST(ReadContextFile, ReturnsNameCanonicalPathSizeAndText) {
  test_support::TempDir dir;
  const fs::path file = write_file(dir / "notes.md", "# héllo\n");
  auto r = driver::context_file::read_context_file("  " + file.string() + "\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(core::json::compact(core::json::to_ordered(*r)),
            R"({"name":"notes.md","path":")" + fs::canonical(file).string() + R"(","bytes":9,"content":"# héllo\n"})");
}

// The limit is inclusive: 262144 is 256 * 1024 bytes, and one byte more is refused in the table
// below.
TEST(ReadContextFile, AcceptsTheLimitExactlyAndAnEmptyFile) {
  test_support::TempDir dir;
  auto full = driver::context_file::read_context_file(write_file(dir / "full.txt", std::string(262144, 'a')).string());
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->bytes, 262144u);
  auto empty = driver::context_file::read_context_file(write_file(dir / "empty.txt", "").string());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->bytes, 0u);
  EXPECT_EQ(empty->content, "");
}

TEST(ReadContextFile, ResolvesRelativePathsAndLinksToTheTarget) {
  test_support::TempDir dir;
  write_file(dir / "target.txt", "x");
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  auto linked = driver::context_file::read_context_file((dir / "link.txt").string());
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(linked->name, "target.txt");
  EXPECT_EQ(linked->path, fs::canonical(dir / "target.txt").string());

  // The working directory belongs to the whole process. It is put back before the assertions,
  // because a failed ASSERT leaves the test at once.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto relative = driver::context_file::read_context_file("./target.txt");
  fs::current_path(before);
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_TRUE(fs::path(relative->path).is_absolute());
  EXPECT_EQ(relative->path, fs::canonical(dir / "target.txt").string());
}

TEST(ReadContextFile, RefusesWhatIsNotAUsableTextFile) {
  test_support::TempDir dir;
  // Most messages quote the canonical path, so the expected texts are built on the canonical form
  // of the directory.
  const std::string base = fs::canonical(dir.path()).string();
  // Sizes in the messages are rounded down to whole KiB: 262145 bytes read as 256 although they
  // are over the limit, and 300000 / 1024 = 292.97 reads as 292.
  write_file(dir / "over.txt", std::string(262145, 'a'));
  write_file(dir / "big.txt", std::string(300000, 'a'));
  // The length is passed because a string built from the literal alone would stop at the NUL and
  // hold just "abc".
  write_file(dir / "nul.txt", std::string("abc\0def", 7));
  write_file(dir / "latin1.txt", "caf\xe9");
  // These bytes follow the three-byte pattern but encode U+D800, a surrogate, which UTF-8 does not
  // allow.
  write_file(dir / "surrogate.txt", "\xed\xa0\x80");
  fs::create_directory(dir / "folder");

  const struct { std::string path, message; } cases[] = {
      {"", "no file was chosen — context is always a file you point at"},
      {" \t ", "no file was chosen — context is always a file you point at"},
      {base + "/over.txt", base + "/over.txt: is 256 KiB — context is limited to 256 KiB per file"},
      {base + "/big.txt", base + "/big.txt: is 292 KiB — context is limited to 256 KiB per file"},
      {base + "/nul.txt", base + "/nul.txt: looks binary — only text can be context"},
      {base + "/latin1.txt", base + "/latin1.txt: is not UTF-8 text — only text can be context"},
      {base + "/surrogate.txt", base + "/surrogate.txt: is not UTF-8 text — only text can be context"},
      {base + "/folder", base + "/folder: is a folder — pick a file, or drop the file you mean"},
      {"/dev/null", "/dev/null: is not a regular file"},
      // A missing file is named as typed (trimmed), since it has no canonical form.
      {" " + base + "/../" + fs::path(base).filename().string() + "/gone.txt ",
       base + "/../" + fs::path(base).filename().string() + "/gone.txt: cannot be read (No such file or directory)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of(c.path), c.message) << c.path;
}

TEST(ReadContextFile, AReadThatFailsPartWayGivesTheSystemErrorText) {
  test_support::TempDir dir;
  const auto file = write_file(dir / "notes.md", std::string(40000, 'a'));
  const auto canonical = fs::canonical(file).string();
  // skip = 1 lets the first read through, so the error arrives after some bytes have come in. The
  // fault is held in a variable to stay in force during the call, and the canonical path is worked
  // out before it starts.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::read>(EIO, {.skip = 1});
  EXPECT_EQ(refusal_of(file.string()), canonical + ": cannot be read (" + std::strerror(EIO) + ")");
  EXPECT_EQ(fault.failed(), 1);
}
