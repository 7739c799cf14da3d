#include "desktop/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <thread>

namespace test_support {
namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, CloseDisplay>;

std::string title_of(Display* display, Window window) {
  XTextProperty property{};
  if (!XGetTextProperty(display, window, &property, XInternAtom(display, "_NET_WM_NAME", False)) &&
      !XGetWMName(display, window, &property))
    return {};
  std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
  XFree(property.value);
  return title;
}

// The mapped children of the root with their titles, bottom of the stack first.
std::vector<std::pair<Window, std::string>> shown(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<std::pair<Window, std::string>> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
      found.emplace_back(children[i], title_of(display, children[i]));
  }
  if (children) XFree(children);
  return found;
}

std::expected<std::pair<DisplayHandle, Window>, std::string> open_window(const std::string& name, std::string_view title) {
  DisplayHandle display(XOpenDisplay(name.c_str()));
  if (!display) return std::unexpected("cannot open the X display " + name);
  Window window = 0;
  for (const auto& [candidate, text] : shown(display.get()))
    if (text == title) window = candidate;
  if (!window) return std::unexpected("no window titled '" + std::string(title) + "' is shown");
  return std::pair{std::move(display), window};
}

}  // namespace

std::vector<std::string> shown_window_titles(const std::string& name) {
  DisplayHandle display(XOpenDisplay(name.c_str()));
  std::vector<std::string> titles;
  if (!display) return titles;
  for (const auto& [window, title] : shown(display.get())) titles.push_back(title);
  return titles;
}

bool wait_for_window(const std::string& display, std::string_view title, bool wanted, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    bool present = false;
    for (const auto& shown_title : shown_window_titles(display)) present = present || shown_title == title;
    if (present == wanted) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::expected<std::vector<int>, std::string> window_icon_sizes(const std::string& name, std::string_view title) {
  auto opened = open_window(name, title);
  if (!opened) return std::unexpected(opened.error());
  Display* display = opened->first.get();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, opened->second, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 24, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
    return std::unexpected("the window's icon could not be read");
  // Each icon: width, height, then width × height pixels; Xlib hands 32-bit items as longs.
  std::vector<int> widths;
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long at = 0; at + 2 <= count;) {
    widths.push_back(static_cast<int>(items[at]));
    at += 2 + items[at] * items[at + 1];
  }
  if (data) XFree(data);
  return widths;
}

std::expected<WindowImage, std::string> capture_window(const std::string& name, std::string_view title) {
  auto opened = open_window(name, title);
  if (!opened) return std::unexpected(opened.error());
  Display* display = opened->first.get();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, opened->second, &attributes);
  XImage* image = XGetImage(display, opened->second, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::unexpected("the window's pixels could not be read");
  WindowImage picture{.width = attributes.width, .height = attributes.height};
  picture.pixels.reserve(static_cast<std::size_t>(picture.width * picture.height));
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  XDestroyImage(image);
  return picture;
}

}  // namespace test_support
