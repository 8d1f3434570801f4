// Writing screenshots as PNG files with libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace trace {

/// Writes width x height pixels given as 0xAARRGGBB, row by row from the top, as an 8-bit RGB
/// PNG: the alpha byte is dropped, since a screenshot is what the screen shows, opaque.
/// False with a one-line reason in `error` when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, std::span<const uint32_t> argb,
              std::string* error);

}  // namespace trace
