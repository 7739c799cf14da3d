/*
 * Presses a key chord in an X window picked by its title, through the XTest extension. press_keys
 * turns the key names into key codes, polls find_window until a mapped window bears the title,
 * gives it the focus and only then sends the keys. That order matters because XTest key events
 * name no window: they go to whatever holds the focus.
 */
#include "desktop/x_keyboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace test_support {
namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Tries _NET_WM_NAME, the UTF-8 title, before the older WM_NAME; a window with neither reads as an
// empty title.
std::string window_title(Display* display, Window window) {
  XTextProperty property{};
  if (!XGetTextProperty(display, window, &property, XInternAtom(display, "_NET_WM_NAME", False)) &&
      !XGetWMName(display, window, &property))
    return {};
  std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
  XFree(property.value);
  return title;
}

// The root's children in stacking order, bottom first, so the last match is the newest on top.
Window find_window(Display* display, std::string_view title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        window_title(display, children[i]) == title)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::expected<void, std::string> press_keys(const std::string& display_name, std::string_view title,
                                            std::initializer_list<std::string_view> keys) {
  std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(display_name.c_str()));
  if (!display) return std::unexpected("cannot open the X display " + display_name);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
    return std::unexpected("the X display " + display_name + " has no XTest extension");

  std::vector<KeyCode> codes;
  // The names are all resolved before anything is pressed, so an unknown one fails without leaving
  // a modifier held down. A code stands for a physical key, so Shift has to be listed as a key of
  // its own.
  for (const auto key : keys) {
    const KeySym symbol = XStringToKeysym(std::string(key).c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display.get(), symbol);
    if (code == 0) return std::unexpected("the X display has no key for " + std::string(key));
    codes.push_back(code);
  }

  Window window = 0;
  // Up to 200 tries 25 ms apart, about 5 s, for a window that is still on its way.
  for (int i = 0; i < 200 && !window; ++i) {
    window = find_window(display.get(), title);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!window) return std::unexpected("no window titled '" + std::string(title) + "' is shown");
  // No window manager runs under Xvfb to hand out focus on a click, so it is given directly.
  XRaiseWindow(display.get(), window);
  XSetInputFocus(display.get(), window, RevertToPointerRoot, CurrentTime);
  XSync(display.get(), False);

  // Control_L, Shift_L, n go down in that order and come up as n, Shift_L, Control_L, so the
  // modifiers are held around the key. The last argument is a delay, and CurrentTime is 0: no
  // wait.
  for (const KeyCode code : codes) XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    XTestFakeKeyEvent(display.get(), *code, False, CurrentTime);
  XSync(display.get(), False);
  return {};
}

}  // namespace test_support
