// Key presses made at the X server itself, as a keyboard's would be: they reach a window's
// accelerators the way a person's do, which keys synthesised inside the page do not.
#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace test_support {

// Gives the newest mapped window titled `title` on `display` the input focus, then presses the
// keys (X keysym names such as "Control_L", "n") in order and releases them in reverse.
// Fails with a sentence when the display, the window or a key cannot be found.
std::expected<void, std::string> press_keys(const std::string& display, std::string_view title,
                                            std::initializer_list<std::string_view> keys);

}  // namespace test_support
