// The program's windows as the X server shows them (their titles, icons and pixels) and key presses
// made at the server itself: what WebDriver cannot see or send (GTK's own windows and accelerators).
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The titles of the mapped top-level windows, bottom of the stack first.
std::vector<std::string> shown_window_titles(const std::string& display);

// Whether a window titled `title` is shown within `ms` (or, with `shown` false, none is).
bool wait_for_window(const std::string& display, std::string_view title, bool shown = true, int ms = 10'000);

// The widths of the icons the newest window titled `title` offers (_NET_WM_ICON), in order.
std::expected<std::vector<int>, std::string> window_icon_sizes(const std::string& display, std::string_view title);

struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels = {};  // 0xRRGGBB, row by row
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// What the newest window titled `title` shows.
std::expected<WindowImage, std::string> capture_window(const std::string& display, std::string_view title);

// What the whole screen shows, every window on it.
std::expected<WindowImage, std::string> capture_screen(const std::string& display);

// Gives the newest mapped window titled `title` the input focus, then presses the keys (X keysym
// names such as "Control_L", "n") in order and releases them in reverse, as a keyboard's would: they
// reach the window's accelerators the way a person's do, which keys synthesised inside the page do not.
std::expected<void, std::string> press_keys(const std::string& display, std::string_view title,
                                            std::initializer_list<std::string_view> keys);

// 0 (black) to 255 (white): the mean of the three channels.
inline int brightness(std::uint32_t rgb) { return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3; }

}  // namespace test_support
