// PNG files made in memory for the tests, with libpng's own writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform_test {

/// Encodes pixels given in libpng's simplified `format` (PNG_FORMAT_...), rows top to bottom,
/// `colormap` for the colour-mapped formats. Empty on failure.
std::vector<uint8_t> EncodePng(int width, int height, uint32_t format, const void* pixels,
                               const void* colormap = nullptr, int colormapEntries = 0);

/// Registers the bytes as an embedded file under `name`; they must outlive the program, so the
/// registry keeps a copy.
void RegisterCopy(std::string_view name, const std::vector<uint8_t>& bytes);

}  // namespace platform_test
