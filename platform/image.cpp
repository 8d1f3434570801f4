// Images: loading from the embedded files, and the masking applied at load time.
#include "platform/image.h"

#include "platform/embedded.h"
#include "platform/image_impl.h"

namespace platform {
namespace {

// Black pixels become transparent; only pictures without an alpha channel are masked, so an
// image that brings its own transparency keeps it as drawn.
void ApplyMask(DecodedImage& image) {
  uint8_t* p = image.rgba.data();
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0) p[i + 3] = 0;
  }
}

}  // namespace

Image::Image(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Image::~Image() {
  if (impl_) ReleaseImageTexture(*impl_);
}
int Image::Width() const { return impl_->pixels.width; }
int Image::Height() const { return impl_->pixels.height; }
const DecodedImage& Image::Pixels() const { return impl_->pixels; }

std::unique_ptr<Image> LoadImage(std::string_view address, int flags, std::string* error) {
  if (flags == IMAGE_DEFAULT) flags = IMAGE_MASKED | IMAGE_FILTERED;
  const auto bytes = OpenEmbedded(address);
  if (!bytes) {
    if (error) *error = "cannot load image \"" + std::string(address) + "\": no such embedded file";
    return nullptr;
  }
  auto impl = std::make_unique<Image::Impl>();
  std::string reason;
  if (!DecodePng(*bytes, &impl->pixels, &reason)) {
    if (error) *error = "cannot load image \"" + std::string(address) + "\": " + reason;
    return nullptr;
  }
  if ((flags & IMAGE_MASKED) && !impl->pixels.hadAlpha) ApplyMask(impl->pixels);
  impl->filtered = (flags & IMAGE_FILTERED) != 0;
  return std::make_unique<Image>(std::move(impl));
}

}  // namespace platform
