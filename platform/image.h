// Images: PNG files decoded with libpng into 8-bit RGBA, drawn with bilinear filtering.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int IMAGE_MASKED = 1;    ///< black becomes transparent (images without alpha)
inline constexpr int IMAGE_FILTERED = 2;  ///< bilinear sampling when drawn scaled
inline constexpr int IMAGE_DEFAULT = -1;  ///< the default flags: masked and filtered

struct DecodedImage {
  int width = 0;
  int height = 0;
  bool hadAlpha = false;      ///< the file carried an alpha channel
  std::vector<uint8_t> rgba;  ///< width * height * 4 bytes, rows top to bottom
};

/// Decodes a PNG held in memory. On failure returns false with a one-line reason in `error`;
/// never reads outside `bytes`.
bool DecodePng(std::span<const uint8_t> bytes, DecodedImage* out, std::string* error);

/// An image's pixels, and its texture once graphics are open.
class Image {
 public:
  ~Image();
  int Width() const;
  int Height() const;
  const DecodedImage& Pixels() const;
  struct Impl;
  explicit Image(std::unique_ptr<Impl> impl);
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

/// Loads an image from an address ("incbin::NAME" for an embedded file). Decoding happens here,
/// before any window need exist. Null with a one-line reason in `error` when it cannot.
std::unique_ptr<Image> LoadImage(std::string_view address, int flags, std::string* error);

}  // namespace platform
