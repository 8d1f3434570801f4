// DrawText: glyphs rendered once with SDL2_ttf into an atlas texture, then drawn as quads of
// the image batch. The overlay's texts change every frame (the figures), so caching whole
// strings would render anew each frame; glyphs repeat, and a line costs one batch.
#include <SDL.h>
#include <SDL_ttf.h>

#include <unordered_map>

#include "platform/graphics.h"
#include "platform/memory_internal.h"
#include "platform/render_internal.h"

namespace platform {
namespace {

// 12 pixels to the em: lines 15 pixels high, so the overlay's lines at y = 6 and y = 20 both
// fit its 40-pixel box.
constexpr int FONT_SIZE = 12;
constexpr int ATLAS_SIZE = 512;

struct Glyph {
  SDL_Rect cell;  // in the atlas; empty for a glyph with no pixels or no room left
  int advance;
};

struct TextCache {
  TTF_Font* font = nullptr;
  bool fontFailed = false;
  SDL_Texture* atlas = nullptr;
  uint64_t atlasRenderer = 0;
  int penX = 0, penY = 0, rowHeight = 0;
  std::unordered_map<char32_t, Glyph> glyphs;
};

TextCache cache;

bool OpenFont() {
  if (cache.font) return true;
  if (cache.fontFailed) return false;
  const std::span<const uint8_t> bytes = detail::EmbeddedFont();
  if (TTF_Init() != 0) {
    cache.fontFailed = true;
    detail::DrawingFailure("cannot start the font library");
    return false;
  }
  SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  cache.font = stream ? TTF_OpenFontRW(stream, 1, FONT_SIZE) : nullptr;
  if (!cache.font) {
    cache.fontFailed = true;
    detail::DrawingFailure("cannot open the font");
    TTF_Quit();
    return false;
  }
  cache.rowHeight = TTF_FontHeight(cache.font);
  return true;
}

// The atlas belongs to one renderer; a new renderer starts an empty one.
bool OpenAtlas() {
  if (cache.atlas && cache.atlasRenderer == detail::RendererId()) return true;
  cache.glyphs.clear();
  cache.penX = cache.penY = 0;
  cache.atlas = SDL_CreateTexture(detail::Renderer(), SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STATIC, ATLAS_SIZE, ATLAS_SIZE);
  if (!cache.atlas) {
    detail::DrawingFailure("cannot make the text's texture");
    return false;
  }
  cache.atlasRenderer = detail::RendererId();
  const std::vector<uint32_t> clear(ATLAS_SIZE * ATLAS_SIZE, 0);
  SDL_UpdateTexture(cache.atlas, nullptr, clear.data(), ATLAS_SIZE * 4);
  SDL_SetTextureScaleMode(cache.atlas, SDL_ScaleModeNearest);
  return true;
}

Glyph RenderGlyph(char32_t code) {
  Glyph glyph{{0, 0, 0, 0}, 0};
  int minX, maxX, minY, maxY;
  if (TTF_GlyphMetrics32(cache.font, code, &minX, &maxX, &minY, &maxY, &glyph.advance) != 0) {
    glyph.advance = 0;
  }
  SDL_Surface* rendered = TTF_RenderGlyph32_Blended(cache.font, code, {255, 255, 255, 255});
  if (!rendered) return glyph;
  SDL_Surface* surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(rendered);
  if (!surface) return glyph;
  if (cache.penX + surface->w > ATLAS_SIZE) {
    cache.penX = 0;
    cache.penY += cache.rowHeight;
  }
  if (surface->w <= ATLAS_SIZE && cache.penY + surface->h <= ATLAS_SIZE) {
    glyph.cell = {cache.penX, cache.penY, surface->w, surface->h};
    SDL_UpdateTexture(cache.atlas, &glyph.cell, surface->pixels, surface->pitch);
    cache.penX += surface->w;
  }
  SDL_FreeSurface(surface);
  return glyph;
}

const Glyph& GlyphFor(char32_t code) {
  auto found = cache.glyphs.find(code);
  if (found == cache.glyphs.end()) found = cache.glyphs.emplace(code, RenderGlyph(code)).first;
  return found->second;
}

// Next code point of UTF-8 text; malformed bytes read as U+FFFD, one byte at a time.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int length = lead < 0x80         ? 1
               : (lead >> 5) == 6  ? 2
               : (lead >> 4) == 14 ? 3
               : (lead >> 3) == 30 ? 4
                                   : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return lead < 0x80 ? lead : 0xFFFD;
  }
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next >> 6) != 2) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3F);
  }
  i += length;
  return code;
}

}  // namespace

namespace detail {

void EndText() {
  const detail::UncountedScope uncounted;
  if (cache.font) {
    TTF_CloseFont(cache.font);
    // Each TTF_Init that opened a font is matched, so the library's own state goes too.
    TTF_Quit();
  }
  cache = TextCache();
}

}  // namespace detail

void DrawText(std::string_view utf8, float x, float y) {
  const detail::UncountedScope uncounted;
  if (!detail::Renderer() || !OpenFont() || !OpenAtlas()) return;
  constexpr float INV = 1.0f / ATLAS_SIZE;
  float pen = x;
  for (std::size_t i = 0; i < utf8.size();) {
    const Glyph& glyph = GlyphFor(NextCodePoint(utf8, i));
    if (glyph.cell.w > 0) {
      const float w = static_cast<float>(glyph.cell.w), h = static_cast<float>(glyph.cell.h);
      const SDL_FPoint corners[4] = {{pen, y}, {pen + w, y}, {pen, y + h}, {pen + w, y + h}};
      detail::QueueQuad(cache.atlas, corners, glyph.cell.x * INV, glyph.cell.y * INV,
                        (glyph.cell.x + glyph.cell.w) * INV, (glyph.cell.y + glyph.cell.h) * INV);
    }
    pen += static_cast<float>(glyph.advance);
  }
}

}  // namespace platform
