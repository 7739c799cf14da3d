// The desktop suite's screenshots: a PNG a viewer reads back to the same pixels.
#include "desktop/png_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

// Reads a big-endian number. The caller must make sure four bytes exist at the offset; each
// shifted byte is widened first so that a high bit cannot land in the sign of an int.
std::uint32_t u32_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

TEST(WritePng, ReadsBackAsTheSamePixelsWithEveryChunksCrcRight) {
  test_support::TempDir folder;
  // Pure red, green and blue expose swapped channels, and unequal sides expose swapped dimensions.
  const test_support::WindowImage image{.width = 3, .height = 2, .pixels = {0x241d17, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x010203}};
  auto written = test_support::write_png(image, folder / "shot.png");
  ASSERT_TRUE(written) << written.error();

  std::ifstream in(folder / "shot.png", std::ios::binary);
  const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("\x89PNG\r\n\x1a\n"));
  std::map<std::string, std::vector<unsigned char>> chunks;
  // Twelve bytes is the smallest chunk: length, type and CRC, four each, with no data.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = u32_at(file, at);
    // Must come before the reads below, which trust the length taken from the file.
    ASSERT_LE(at + 12 + length, file.size());
    const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
    // Starts at the type and spans length + 4 bytes, leaving out the length field.
    EXPECT_EQ(u32_at(file, at + 8 + length), crc32(0, file.data() + at + 4, length + 4)) << type;
    chunks[type].assign(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + length));
    at += 12 + length;
  }
  ASSERT_TRUE(chunks.contains("IHDR") && chunks.contains("IDAT") && chunks.contains("IEND"));
  EXPECT_EQ(u32_at(chunks["IHDR"], 0), 3u);
  EXPECT_EQ(u32_at(chunks["IHDR"], 4), 2u);

  // Two rows of one filter byte and three RGB pixels: 20 bytes.
  std::vector<unsigned char> rows(2 * (1 + 3 * 3));
  uLongf size = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &size, chunks["IDAT"].data(), static_cast<uLong>(chunks["IDAT"].size())), Z_OK);
  // Each line here is one row, led by its filter byte 0.
  const std::vector<unsigned char> expected = {0, 0x24, 0x1d, 0x17, 0xff, 0, 0, 0, 0xff, 0,
                                               0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2, 3};
  EXPECT_EQ(rows, expected);
}

}  // namespace
