// A picture of the display written as a PNG file, so the desktop suite keeps its screenshots
// with nothing but zlib: the machines it runs on have no ImageMagick.
#pragma once

#include "desktop/x_windows.h"

#include <expected>
#include <filesystem>
#include <string>

namespace test_support {

// Writes `image` as an 8-bit RGB PNG at `path`; fails when the file cannot be written.
std::expected<void, std::string> write_png(const WindowImage& image, const std::filesystem::path& path);

}  // namespace test_support
