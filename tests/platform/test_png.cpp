/*
 * Turns raw pixels into PNG bytes in memory with libpng's simplified API, and registers byte
 * vectors as embedded files that remain valid until the process ends.
 */
#include "test_png.h"

#include <png.h>

#include <deque>

#include "platform/embedded.h"

namespace platform_test {

std::vector<uint8_t> EncodePng(int width, int height, uint32_t format, const void* pixels,
                               const void* colormap, int colormapEntries) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colormapEntries);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only measures, setting size to the capacity the second call needs.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap)) return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, colormap)) return {};
  bytes.resize(size);
  return bytes;
}

void RegisterCopy(std::string_view name, const std::vector<uint8_t>& bytes) {
  // Growing a deque at its end does not move existing elements, so pointers registered earlier
  // stay valid.
  static std::deque<std::vector<uint8_t>> kept;
  kept.push_back(bytes);
  platform::RegisterEmbeddedFile(name, kept.back().data(), kept.back().size());
}

}  // namespace platform_test
