// Drawing through a view. The identity view hands every shape to Draw and the grid to DrawGrid,
// so a world no larger than the screen is drawn exactly as it always was; any other view maps
// world points to the screen here and picks, shape by shape, what the shape looks like at the
// zoom: its glow lines scaled down, or, once it spans only a pixel or two, a dot of its colour.
#include "shapes/draw_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics.h"
#include "shapes/draw.h"
#include "shapes/outline.h"
#include "shapes/zone.h"

namespace polyglow {

namespace {

// The glow line's width factor at 1:1, as Draw has it.
constexpr float GLOW_WIDTH_FACTOR = 0.6f;
// How far a glow line's light reaches beyond its segment at 1:1, in pixels: half the glow
// image's width (or its cap's height) times the width factor, rounded up.
constexpr float GLOW_REACH = 20;
constexpr uint32_t WHITE = 0xFFFFFF;

// The largest offset of the drawn outline on either axis. A non-finite offset never wins the
// comparison.
float HalfExtent(iPoly& s) {
  const shapes::Outline outline = shapes::DrawnOutline(s);
  float extent = 0;
  for (int32_t i = 0; i < outline.n; ++i) {
    const float ax = std::fabs(outline.x[i]), ay = std::fabs(outline.y[i]);
    if (ax > extent) extent = ax;
    if (ay > extent) extent = ay;
  }
  return extent;
}

// How far the shape reaches from its origin at 1:1: its bounding radius once that is known and
// is the drawn outline's (it lies beside x and y, which the drawing reads anyway, where the
// outline's arrays are a cache miss more per shape), else the outline's largest offset.
float HalfSize(iPoly& s) {
  if (s.ccount == 0 && s.radius > 1) return s.radius - 1;
  return HalfExtent(s);
}

void SetShapeColor(uint32_t rgb) {
  platform::SetColor(static_cast<int>((rgb >> 16) & 255), static_cast<int>((rgb >> 8) & 255),
                     static_cast<int>(rgb & 255));
}

// Draw's glow lines with every point taken through the view and the width scaled by the zoom.
void DrawScaled(iPoly& s, uint32_t rgb, const View& view) {
  SetShapeColor(rgb);
  const shapes::Outline outline = shapes::DrawnOutline(s);
  const float width = GLOW_WIDTH_FACTOR * view.zoom;
  for (int32_t i = 1; i < outline.n; ++i) {
    if (outline.flags[i] == 0) continue;
    iPoly::GlowLine(view.ScreenX(outline.x[i - 1] + s.x), view.ScreenY(outline.y[i - 1] + s.y),
                    view.ScreenX(outline.x[i] + s.x), view.ScreenY(outline.y[i] + s.y), width, 1);
  }
}

// Adds rgb to every channel of the pixel, each channel held at 255: overlapping dots add up as
// overlapping glow does.
void AddTo(uint32_t& pixel, uint32_t rgb) {
  uint32_t sum = 0xFF000000;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t channel = ((pixel >> shift) & 255) + ((rgb >> shift) & 255);
    sum |= std::min<uint32_t>(channel, 255) << shift;
  }
  pixel = sum;
}

// A square block of `side` pixels centred on the screen point, cut to the layer.
void AddDot(platform::DotLayer layer, float cx, float cy, int side, uint32_t rgb) {
  const float half = 0.5f * static_cast<float>(side);
  const float x0 = std::floor(cx - half + 0.5f), y0 = std::floor(cy - half + 0.5f);
  const float w = static_cast<float>(layer.width), h = static_cast<float>(layer.height);
  // Compared as floats before any conversion, so that a point far off (or not a number) is
  // dropped here rather than overflowing an int.
  if (!(x0 > -half * 2 && x0 < w && y0 > -half * 2 && y0 < h)) return;
  const int px = static_cast<int>(x0), py = static_cast<int>(y0);
  for (int y = std::max(py, 0); y < std::min(py + side, layer.height); ++y) {
    uint32_t* row = layer.argb + static_cast<size_t>(y) * layer.width;
    for (int x = std::max(px, 0); x < std::min(px + side, layer.width); ++x) AddTo(row[x], rgb);
  }
}

// The outline's edges as lines one pixel wide, each from its first point up to (not including)
// its last, which is the next edge's first: a corner is added once. Only for shapes smaller than
// OUTLINE_SIZE, whose edges are a few pixels long.
void AddOutline(platform::DotLayer layer, iPoly& s, const View& view, uint32_t rgb) {
  const shapes::Outline outline = shapes::DrawnOutline(s);
  const float w = static_cast<float>(layer.width), h = static_cast<float>(layer.height);
  for (int32_t i = 1; i < outline.n; ++i) {
    if (outline.flags[i] == 0) continue;
    const float x1 = view.ScreenX(outline.x[i - 1] + s.x),
                y1 = view.ScreenY(outline.y[i - 1] + s.y);
    const float x2 = view.ScreenX(outline.x[i] + s.x), y2 = view.ScreenY(outline.y[i] + s.y);
    const float length = std::max(std::fabs(x2 - x1), std::fabs(y2 - y1));
    // Not a number fails the test too; an edge longer than the shape can have is not one of
    // the shapes this is for.
    if (!(length <= 2 * OUTLINE_SIZE)) continue;
    const int steps = std::max(1, static_cast<int>(std::ceil(length)));
    for (int k = 0; k < steps; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(steps);
      const float x = std::floor(x1 + (x2 - x1) * t), y = std::floor(y1 + (y2 - y1) * t);
      if (!(x >= 0 && x < w && y >= 0 && y < h)) continue;
      AddTo(layer.argb[static_cast<size_t>(y) * layer.width + static_cast<size_t>(x)], rgb);
    }
  }
}

}  // namespace

void DrawShapes(iPoly* head, std::span<const uint8_t> hits, const View& view) {
  if (view.IsIdentity()) {
    DrawCrowd(head, hits);
    return;
  }
  size_t k = 0;
  const float screenW = static_cast<float>(platform::GraphicsWidth());
  const float screenH = static_cast<float>(platform::GraphicsHeight());
  platform::DotLayer layer{};
  for (iPoly* s = head; s; s = s->nextiPoly.get(), ++k) {
    const uint32_t rgb = k < hits.size() && hits[k] != 0 ? WHITE : static_cast<uint32_t>(s->color);
    const float cx = view.ScreenX(s->x), cy = view.ScreenY(s->y);
    const float extent = HalfSize(*s);
    const float size = 2 * extent * view.zoom;
    if (size < OUTLINE_SIZE) {
      if (!layer.argb) layer = platform::OpenDotLayer();
      if (!layer.argb) continue;
      if (size < DOT_SIZE) {
        AddDot(layer, cx, cy, size < 1.5f ? 1 : 2, rgb);
      } else {
        AddOutline(layer, *s, view, rgb);
      }
      continue;
    }
    // Written so that a point that is not a number counts as off the screen.
    const float reach = (extent * std::numbers::sqrt2_v<float> + GLOW_REACH) * view.zoom;
    const bool seen =
        cx + reach >= 0 && cx - reach <= screenW && cy + reach >= 0 && cy - reach <= screenH;
    if (seen) DrawScaled(*s, rgb, view);
  }
  if (layer.argb) platform::DrawDotLayer();
}

void DrawGrid(const View& view, int worldWidth, int worldHeight) {
  if (view.IsIdentity()) {
    iPoly::DrawGrid();
    return;
  }
  const float step = static_cast<float>(zoneWidth + 1);
  if (step * view.zoom < MIN_GRID_SPACING) return;
  platform::SetColor(30, 30, 30);
  const float screenW = static_cast<float>(platform::GraphicsWidth());
  const float screenH = static_cast<float>(platform::GraphicsHeight());
  // The world's lines that fall on the screen, each cut to the world's own extent.
  const float top = std::max(view.ScreenY(0), 0.0f);
  const float bottom = std::min(view.ScreenY(static_cast<float>(worldHeight)), screenH);
  const float left = std::max(view.ScreenX(0), 0.0f);
  const float right = std::min(view.ScreenX(static_cast<float>(worldWidth)), screenW);
  const int64_t firstColumn = static_cast<int64_t>(std::max(view.left, 0.0f) / step);
  for (int64_t i = firstColumn; i * step <= static_cast<float>(worldWidth); ++i) {
    const float x = view.ScreenX(static_cast<float>(i) * step);
    if (x > screenW) break;
    platform::DrawLine(x, top, x, bottom, true);
  }
  const int64_t firstRow = static_cast<int64_t>(std::max(view.top, 0.0f) / step);
  for (int64_t j = firstRow; j * step <= static_cast<float>(worldHeight); ++j) {
    const float y = view.ScreenY(static_cast<float>(j) * step);
    if (y > screenH) break;
    platform::DrawLine(left, y, right, y, true);
  }
}

}  // namespace polyglow
