/*
 * Reads window state and pixels through Xlib, opening a fresh display connection per call and
 * closing it before returning. GrabWindow copies the server's image into a Shot that outlives the
 * connection, and Brightest then reads single pixels from that copy.
 */
#include "tests/window/grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

int Shot::Brightest(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Rows lie end to end: at width 1024, pixel (3, 2) is index 2 * 1024 + 3 = 2051.
  const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
  return static_cast<int>(std::max({(p >> 16) & 255, (p >> 8) & 255, p & 255}));
}

std::optional<Shot> GrabWindow(const std::string& display, unsigned long window) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return std::nullopt;
  // Stays empty if either the attributes or the image can't be had.
  std::optional<Shot> shot;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(connection, window, &attributes)) {
    XImage* image = XGetImage(connection, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image) {
      shot = Shot{attributes.width, attributes.height, {}};
      shot->pixels.reserve(static_cast<size_t>(attributes.width) * attributes.height);
      for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
          // Keeps the low 24 bits, so shots compare by colour alone.
          shot->pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(connection);
  return shot;
}

bool WindowShown(const std::string& display, unsigned long window) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  // A window that is gone makes the query fail with an X error, which by default ends the
  // process: a handler of our own turns it into "not shown".
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes;
  // IsViewable also needs every ancestor mapped.
  const bool shown = XGetWindowAttributes(connection, window, &attributes) != 0 &&
                     attributes.map_state == IsViewable;
  // Any pending error must arrive while the handler above is still installed; it is process-wide,
  // hence restored next.
  XSync(connection, False);
  XSetErrorHandler(previous);
  XCloseDisplay(connection);
  return shown;
}
