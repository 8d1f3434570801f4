// The dot layer: a screen-sized image that the drawing writes pixel by pixel and that reaches
// the renderer as one texture a frame, so that a crowd too small to show its outlines costs a
// write per shape instead of a batch of quads per shape.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/graphics.h"
#include "platform/memory_internal.h"
#include "platform/render_internal.h"

namespace platform {
namespace {

struct Layer {
  std::vector<uint32_t> argb;
  int width = 0;
  int height = 0;
  SDL_Texture* texture = nullptr;
  // Textures belong to one renderer; a new renderer needs a new texture.
  uint64_t textureRenderer = 0;
};

Layer layer;

// The texture for the layer's size on the open renderer, made when there is none.
SDL_Texture* LayerTexture() {
  if (layer.texture && layer.textureRenderer == detail::RendererId()) return layer.texture;
  layer.texture = SDL_CreateTexture(detail::Renderer(), SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, layer.width, layer.height);
  layer.textureRenderer = detail::RendererId();
  if (!layer.texture) return nullptr;
  SDL_SetTextureBlendMode(layer.texture, SDL_BLENDMODE_ADD);
  // One layer pixel is one screen pixel: nothing to filter.
  SDL_SetTextureScaleMode(layer.texture, SDL_ScaleModeNearest);
  return layer.texture;
}

}  // namespace

DotLayer OpenDotLayer() {
  const detail::UncountedScope uncounted;
  if (!detail::Renderer()) return {};
  const int width = GraphicsWidth(), height = GraphicsHeight();
  if (width <= 0 || height <= 0) return {};
  if (width != layer.width || height != layer.height) {
    layer.argb.assign(static_cast<size_t>(width) * height, 0);
    layer.width = width;
    layer.height = height;
    if (layer.texture && layer.textureRenderer == detail::RendererId())
      SDL_DestroyTexture(layer.texture);
    layer.texture = nullptr;
  }
  return {layer.argb.data(), layer.width, layer.height};
}

void DrawDotLayer() {
  const detail::UncountedScope uncounted;
  if (!detail::Renderer() || layer.argb.empty()) return;
  detail::FlushBatch();
  if (SDL_Texture* texture = LayerTexture()) {
    SDL_UpdateTexture(texture, nullptr, layer.argb.data(), layer.width * 4);
    SDL_RenderCopy(detail::Renderer(), texture, nullptr, nullptr);
  }
  std::fill(layer.argb.begin(), layer.argb.end(), 0);
}

}  // namespace platform
