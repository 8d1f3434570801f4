// What an image holds besides its pixels: its texture on the renderer that made it. Private to
// the platform layer.
#pragma once

#include <cstdint>

#include "platform/image.h"

struct SDL_Texture;

namespace platform {

struct Image::Impl {
  DecodedImage pixels;
  bool filtered = false;
  /// Made on first draw; valid only while the renderer of `textureRenderer` lives (every
  /// Graphics call opens a renderer with a new number, and closing one frees its textures).
  SDL_Texture* texture = nullptr;
  uint64_t textureRenderer = 0;
};

/// Submits queued drawing that uses the image's texture, then frees the texture if its renderer
/// still lives. Images call it as they go.
void ReleaseImageTexture(Image::Impl& image);

}  // namespace platform
