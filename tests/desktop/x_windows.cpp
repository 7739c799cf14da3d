/*
 * Looks at the windows on an X display from outside the program that owns them, and sends them
 * keys. Each public call opens its own connection, directly or through open_window, and closes it
 * on return, so no window handle outlives a call. Titles are matched exactly against the root's
 * mapped children, and of several matches the topmost wins. Only wait_for_window and press_keys
 * wait for a window; the icon and capture calls look once, so a caller has to know that the window
 * is already up.
 */
#include "desktop/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace test_support {
namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, CloseDisplay>;

// A quitting program's windows vanish between listing them and reading their names; Xlib's
// default handler would end the whole test process on that BadWindow, so a vanished window
// simply reads as untitled and unmapped.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The error handler belongs to the whole process, not to one connection, and stays installed after
// the handle is closed. It is set before the connection opens so that it covers the first request
// too. The handle is empty when the display cannot be opened.
DisplayHandle open_display(const std::string& name) {
  XSetErrorHandler(ignore_x_error);
  return DisplayHandle(XOpenDisplay(name.c_str()));
}

// _NET_WM_NAME comes first as the UTF-8 title, then the older WM_NAME. A window that has neither,
// or has vanished, gives an empty string.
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
  // XQueryTree insists on the root and parent outputs, which are not needed here; only the child
  // list is used, and it has to be freed with XFree.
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

// The last match is the newest, on top.
Window newest_titled(Display* display, std::string_view title) {
  // 0 is X's None and names no window, so it can stand for "not found".
  Window window = 0;
  for (const auto& [candidate, text] : shown(display))
    if (text == title) window = candidate;
  return window;
}

std::string no_window(std::string_view title) { return "no window titled '" + std::string(title) + "' is shown"; }

// The handle travels with the window because the window can only be queried while a connection is
// open: the caller keeps the pair for as long as it uses the window.
std::expected<std::pair<DisplayHandle, Window>, std::string> open_window(const std::string& name, std::string_view title) {
  DisplayHandle display = open_display(name);
  if (!display) return std::unexpected("cannot open the X display " + name);
  const Window window = newest_titled(display.get(), title);
  if (!window) return std::unexpected(no_window(title));
  return std::pair{std::move(display), window};
}

// The root's pixels hold the windows over it, as the screen shows them.
std::expected<WindowImage, std::string> read_pixels(Display* display, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  // The server refuses this for a window that is not viewable or reaches past the screen's edge.
  // With X errors ignored, the refusal arrives as a null image and becomes the error below.
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::unexpected("the window's pixels could not be read");
  WindowImage picture{.width = attributes.width, .height = attributes.height};
  picture.pixels.reserve(static_cast<std::size_t>(picture.width * picture.height));
  // Rows go outside and columns inside because WindowImage::at reads y * width + x: in a picture
  // 100 wide, (3, 2) is pixel 203. The mask keeps the low 24 bits, dropping a fourth byte such as
  // alpha.
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  XDestroyImage(image);
  return picture;
}

}  // namespace

// A display that cannot be opened gives an empty list, the same as a screen with no windows.
std::vector<std::string> shown_window_titles(const std::string& name) {
  DisplayHandle display = open_display(name);
  std::vector<std::string> titles;
  if (!display) return titles;
  for (const auto& [window, title] : shown(display.get())) titles.push_back(title);
  return titles;
}

// Checks before it looks at the clock, so even 0 ms gets one look. Each round opens a new
// connection, and a display that cannot be opened counts as showing nothing, which satisfies a
// wait for the window to be gone.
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
  // The length is counted in 32-bit items, so 1 << 24 asks for up to 16,777,216 of them in one
  // read. A window without the property still answers Success, with no items and null data, so it
  // yields an empty list and not an error.
  if (XGetWindowProperty(display, opened->second, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 24, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
    return std::unexpected("the window's icon could not be read");
  // Each icon: width, height, then width × height pixels; Xlib hands 32-bit items as longs.
  std::vector<int> widths;
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  // Icons of 16×16 and 32×32 take 258 and 1026 items: the loop reads widths at 0 and 258 and ends
  // at 1284, the count. The condition makes sure that both the width and the height are there to
  // read.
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
  return read_pixels(opened->first.get(), opened->second);
}

// The root is itself a window, so the same reader serves for the whole screen.
std::expected<WindowImage, std::string> capture_screen(const std::string& name) {
  DisplayHandle display = open_display(name);
  if (!display) return std::unexpected("cannot open the X display " + name);
  return read_pixels(display.get(), DefaultRootWindow(display.get()));
}

std::expected<void, std::string> press_keys(const std::string& name, std::string_view title,
                                            std::initializer_list<std::string_view> keys) {
  DisplayHandle display = open_display(name);
  if (!display) return std::unexpected("cannot open the X display " + name);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
    return std::unexpected("the X display " + name + " has no XTest extension");

  // Resolving the whole chord first means that a bad name returns before any key is down.
  std::vector<KeyCode> codes;
  for (const auto key : keys) {
    const KeySym symbol = XStringToKeysym(std::string(key).c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display.get(), symbol);
    if (code == 0) return std::unexpected("the X display has no key for " + std::string(key));
    codes.push_back(code);
  }

  // Unlike open_window, this waits for the window, up to 200 × 25 ms or about 5 s, on the one
  // connection that later sends the keys.
  Window window = 0;
  for (int i = 0; i < 200 && !window; ++i) {
    window = newest_titled(display.get(), title);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!window) return std::unexpected(no_window(title));
  // No window manager runs under Xvfb to hand out focus on a click, so it is given directly.
  XRaiseWindow(display.get(), window);
  XSetInputFocus(display.get(), window, RevertToPointerRoot, CurrentTime);
  XSync(display.get(), False);

  // The keys go to the focused window, so they have to follow the focus change above. Releasing in
  // reverse keeps the modifiers down until the key they modify is up.
  for (const KeyCode code : codes) XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    XTestFakeKeyEvent(display.get(), *code, False, CurrentTime);
  XSync(display.get(), False);
  return {};
}

}  // namespace test_support
