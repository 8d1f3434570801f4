// Reading a window's pixels back from the X server, kept apart from the tests because Xlib's
// macros (None, Status, Bool) collide with GoogleTest's names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The window's pixels as 0xRRGGBB, row by row.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  /// The strongest of the pixel's three channels; 0 outside the window.
  int Brightest(int x, int y) const;
};

std::optional<Shot> GrabWindow(const std::string& display, unsigned long window);

/// Whether the window still exists and is mapped; false once the program has closed it.
bool WindowShown(const std::string& display, unsigned long window);
