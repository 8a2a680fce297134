// Measures a hot-key press to the first painted frame of the window it brings up, from outside the
// program but without a process start per look: the key goes in through XTest, then the window's
// pixels are read straight from the X server every millisecond until the band asked for is drawn
// (not one flat colour). A spawned xdotool and xwd per look cost more than the press itself.
//
// Usage: key-to-frame <window name> <keys, e.g. ctrl+alt+space> <band: x y width height>
// Prints "<ms>" on success; with the window already shown it presses once and waits for it to go.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string name_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

// Depth first over the whole tree: window managers put the client under a frame of their own.
std::optional<Window> find_named(Display* d, Window under, const std::string& name) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, under, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    if (name_of(d, children[i]) == name) found = children[i];
    else found = find_named(d, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

bool viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window that goes while we look is not a failure

// Read through the root window, where the screen is put together, and inside the bar only: there the
// window is opaque, while the clear pixels of an ARGB window read back undefined through the root.
bool band_painted(Display* d, Window w, int x, int y, int width, int height) {
  Window child;
  int sx = 0, sy = 0;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &sx, &sy, &child)) return false;
  XImage* image = XGetImage(d, DefaultRootWindow(d), sx, sy, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int row = 0; row < height && !varied; ++row) {
    for (int col = 0; col < width && !varied; ++col) varied = XGetPixel(image, col, row) != first;
  }
  XDestroyImage(image);
  return varied;
}

void press(Display* d, const std::string& keys) {
  std::vector<KeyCode> codes;
  std::stringstream in(keys);
  for (std::string part; std::getline(in, part, '+');) {
    if (part == "ctrl") part = "Control_L";
    else if (part == "alt") part = "Alt_L";
    else if (part == "shift") part = "Shift_L";
    else if (part == "super") part = "Super_L";
    codes.push_back(XKeysymToKeycode(d, XStringToKeysym(part.c_str())));
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
  for (auto c = codes.rbegin(); c != codes.rend(); ++c) XTestFakeKeyEvent(d, *c, False, CurrentTime);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: key-to-frame <window name> <keys> <x> <y> <width> <height>\n");
    return 2;
  }
  const std::string name = argv[1];
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), width = std::atoi(argv[5]), height = std::atoi(argv[6]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "key-to-frame: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(d);
  const auto shown = [&]() -> std::optional<Window> {
    auto w = find_named(d, root, name);
    return w && viewable(d, *w) ? w : std::nullopt;
  };
  const auto deadline = [](Clock::time_point t0) { return Clock::now() - t0 > std::chrono::seconds(10); };

  if (shown()) {
    const auto t0 = Clock::now();
    press(d, argv[2]);
    while (shown()) {
      if (deadline(t0)) return std::fprintf(stderr, "key-to-frame: the window stayed\n"), 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  const auto t0 = Clock::now();
  press(d, argv[2]);
  for (;;) {
    if (auto w = shown(); w && band_painted(d, *w, x, y, width, height)) break;
    if (deadline(t0)) return std::fprintf(stderr, "key-to-frame: the window did not paint\n"), 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  std::printf("%lld\n", static_cast<long long>(ms));
  XCloseDisplay(d);
  return 0;
}
