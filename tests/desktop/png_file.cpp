/*
 * Turns a window image into a complete PNG in memory and writes it out in one go. Pixels become
 * filter-tagged rows, zlib packs them, and put_chunk frames the result between header and end
 * chunks. The file is opened only after compression succeeds, so a compression failure leaves an
 * existing file untouched.
 */
#include "desktop/png_file.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace test_support {
namespace {

// Most significant byte first, as PNG requires: 800 (0x320) is appended as 00 00 03 20.
void put_u32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// A chunk is its length, type and data, then the CRC of type and data.
void put_chunk(std::vector<unsigned char>& out, const char (&type)[5], const std::vector<unsigned char>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // Marks where the type begins, since the CRC leaves out the length. An index stays valid when
  // the inserts reallocate the buffer.
  const std::size_t typed_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typed_at, static_cast<uInt>(out.size() - typed_at))));
}

}  // namespace

std::expected<void, std::string> write_png(const WindowImage& image, const std::filesystem::path& path) {
  // Each row: filter type 0 (none), then R, G, B a pixel.
  std::vector<unsigned char> raw;
  // Widened before multiplying, so large images do not overflow int.
  raw.reserve(static_cast<std::size_t>(image.height) * (1 + 3 * static_cast<std::size_t>(image.width)));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t rgb = image.at(x, y);
      raw.insert(raw.end(), {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8), static_cast<unsigned char>(rgb)});
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  // Takes packed_size as the capacity and replaces it with the bytes used, hence the resize.
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
    return std::unexpected("the picture could not be compressed");
  packed.resize(packed_size);

  std::vector<unsigned char> header;
  put_u32(header, static_cast<std::uint32_t>(image.width));
  put_u32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a sample, RGB, deflate, no filter choice, no interlace

  std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", {});
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // A failed open or write also shows up here, since the stream keeps its error state.
  if (!out.flush()) return std::unexpected("cannot write " + path.string());
  return {};
}

}  // namespace test_support
