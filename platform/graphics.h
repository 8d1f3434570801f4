// The 2D drawing layer over SDL2: one window (or an offscreen or size-only headless graphics),
// a current colour, alpha, blend mode and image transform, and the primitives the demo draws.
//
// Images drawn with DrawSubImageRect are queued and submitted to SDL in batches of textured
// triangles; any other primitive, a blend or texture change, Flip and ReadPixels submit the
// queue first, so drawing order is always what the calls say.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Image;

/// A point in window pixels, y downwards.
struct Point {
  float x, y;
};

inline constexpr int BLEND_ALPHA = 3;  ///< result = src * srcAlpha + dst * (1 - srcAlpha)
inline constexpr int BLEND_ADD = 4;    ///< result = src * srcAlpha + dst

/// Opens graphics of width x height; depth 0 is a window. Returns false with a one-line reason
/// in `error` when no window or renderer can be made (no display, for one). The renderer is
/// SDL's own choice of the best available. The clear colour is black.
bool Graphics(int width, int height, int depth, int hertz, int flags, std::string* error);
/// Graphics of the given size with no window and no renderer: every drawing call is ignored.
/// For headless runs that need the graphics size but draw nothing.
void HeadlessGraphics(int width, int height);
void EndGraphics();
/// Sets the window's title (UTF-8, up to 127 bytes); nothing happens without a window.
void SetWindowTitle(std::string_view utf8);
bool GraphicsOpen();
int GraphicsWidth();
int GraphicsHeight();

void SetBlend(int mode);
void SetColor(int red, int green, int blue);
void SetAlpha(float alpha);
/// The transform for images drawn afterwards: a local point (u, v) lands at
/// (px + u*sx*cos(rot) - v*sy*sin(rot), py + u*sx*sin(rot) + v*sy*cos(rot)).
void SetRotation(float degrees);
void SetScale(float sx, float sy);
void SetTransform(float degrees, float sx, float sy);

void Cls();
void DrawRect(float x, float y, float width, float height);
void DrawLine(float x1, float y1, float x2, float y2, bool lastPixel = true);
void Plot(float x, float y);
/// Stretches the source rectangle (sx, sy, sw, sh) of the image over a local rectangle of
/// w x h whose origin is the handle (hx, hy), in source pixels, then applies the transform.
void DrawSubImageRect(Image* image, float x, float y, float w, float h, float sx, float sy,
                      float sw, float sh, float hx, float hy, int frame);
/// Where the current transform puts the point (u, v) of an image's local rectangle drawn at
/// (x, y): (x + u*sx*cos(rot) - v*sy*sin(rot), y + u*sx*sin(rot) + v*sy*cos(rot)).
Point Transformed(float x, float y, float u, float v);
/// Stretches the source rectangle (sx, sy, sw, sh) of the image over the quad whose corners,
/// in window pixels and not transformed, are given in the order top-left, top-right,
/// bottom-left, bottom-right of the source rectangle. Quads given the same two corner values
/// for an edge share that edge exactly: every pixel centre along it is covered by one of them.
void DrawSubImageQuad(Image* image, const Point (&corners)[4], float sx, float sy, float sw,
                      float sh);
/// UTF-8 text in the embedded monospaced font, its top-left corner at (x, y).
void DrawText(std::string_view utf8, float x, float y);
/// A screen-sized image of 0xAARRGGBB pixels, row by row, that DrawDotLayer adds onto the
/// frame: a pixel's colour is added to the one beneath it, as additive blending adds an opaque
/// image.
struct DotLayer {
  uint32_t* argb = nullptr;
  int width = 0;
  int height = 0;
};
/// The dot layer at the graphics' size, black until drawn on; a null `argb` without a renderer.
/// Made once, the first time, and kept: no frame allocates it again.
DotLayer OpenDotLayer();
/// Adds the dot layer onto the back buffer and turns it black again.
void DrawDotLayer();

/// Shows the back buffer; sync 1 waits for the display's vertical refresh.
void Flip(int sync);

/// Reads the back buffer (before Flip) as 0xAARRGGBB, row by row; false when nothing is open.
bool ReadPixels(std::vector<uint32_t>* argb);
/// Whether a drawing call has failed since the graphics were opened (a texture that could not
/// be made, a batch or primitive the renderer refused, the font): then true with the first
/// failure and SDL's reason in `reason`. Drawing goes on after a failure, without what failed.
bool DrawingFailed(std::string* reason);
/// Renderer submissions (SDL draw calls) since the last Flip; for benchmarks.
int DrawSubmissions();

}  // namespace platform
