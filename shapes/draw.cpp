// Drawing: a shape as a chain of additive glow lines, the plotted circle, and the zone grid.
//
// Nothing here allocates: a glow line is three queued image quads, which the platform layer
// gathers into batches of textured triangles, so a frame's 3,612 quads cost a handful of
// renderer submissions instead of one each.
#include "shapes/draw.h"

#include <cstdint>

#include "platform/graphics.h"
#include "shapes/ipoly.h"
#include "shapes/outline.h"
#include "shapes/zone.h"

namespace polyglow {

platform::Image* glowImage = nullptr;

namespace {

// The glow image is 64 x 36: rows 0-31 hold the upper half of a round glow whose centre is the
// middle of the band's bottom edge, and row 35 is the cross-section of a line.
constexpr float GLOW_WIDTH = 64;
constexpr float GLOW_HALF_WIDTH = GLOW_WIDTH / 2;
constexpr float BODY_ROW = 35;
constexpr float CAP_HEIGHT = 32;

// A cap stretches its band only down to the middle of the band's last row and stops half a row
// short of the end point: bilinear sampling any lower would mix that row with the empty gap
// below it and darken the line where cap and body meet. The body reaches that half row further
// instead; its own ends blend toward row 34, which repeats the cap's last row.
constexpr float CAP_SHORTFALL = 0.5f;
constexpr float CAP_SAMPLED_ROWS = CAP_HEIGHT - CAP_SHORTFALL;

// Under the cap's transform: `p` moved `rows` of the cap band along the line.
platform::Point AlongLine(platform::Point p, float rows) {
  return platform::Transformed(p.x, p.y, 0, rows);
}

// A cap on the body's end edge from `left` to `right` (left and right as the image's columns
// run), reaching CAP_SAMPLED_ROWS beyond it in the direction `outward` (-1 back along the line,
// 1 forward), under the cap's transform. Its bottom corners are the body's own, so the two
// meet on one edge and no pixel centre between them is left uncovered.
void DrawCap(platform::Point left, platform::Point right, float outward) {
  platform::DrawSubImageQuad(glowImage,
                             {AlongLine(left, outward * CAP_SAMPLED_ROWS),
                              AlongLine(right, outward * CAP_SAMPLED_ROWS), left, right},
                             0, 0, GLOW_WIDTH, CAP_SAMPLED_ROWS);
}

}  // namespace

int32_t iPoly::Draw() {
  DrawShape(*this, color);
  return 0;
}

void DrawCrowd(iPoly* head, std::span<const uint8_t> hits) {
  size_t k = 0;
  for (iPoly* s = head; s; s = s->nextiPoly.get(), ++k) {
    DrawShape(*s, k < hits.size() && hits[k] != 0 ? HIT_COLOR : s->color);
  }
}

void DrawShape(iPoly& shape, int32_t color) {
  // Logical shifts on the unsigned bits: the alpha byte must not leak into red through a sign
  // extension, and it is not used at all.
  const uint32_t bits = static_cast<uint32_t>(color);
  platform::SetColor(static_cast<int>((bits >> 16) & 255), static_cast<int>((bits >> 8) & 255),
                     static_cast<int>(bits & 255));
  // The view's count stops at the arrays' end, as in every other loop over an outline.
  const shapes::Outline outline = shapes::DrawnOutline(shape);
  const float* xs = outline.x;
  const float* ys = outline.y;
  const float* flags = outline.flags;
  for (int32_t i = 1; i < outline.n; ++i) {
    if (flags[i] != 0) {
      iPoly::GlowLine(xs[i - 1] + shape.x, ys[i - 1] + shape.y, xs[i] + shape.x, ys[i] + shape.y,
                      0.6f, 1);
    }
  }
}

// Without a glow image there is nothing to draw a line from, so nothing is drawn; the transform
// is still reset, because callers draw their overlay afterwards and rely on it being upright.
//
// The body's four corners are computed once and are also the caps' inner corners: quads that
// meet on the very same two vertices leave no pixel centre between them uncovered, while a cap
// placed on its own would put its edge a rounding away from the body's and let a sliver of
// pixels through unlit.
int32_t iPoly::GlowLine(float x1, float y1, float x2, float y2, float w, int32_t caps) {
  if (glowImage) {
    // The body's local rectangle is 2 high, so the scale is half the length.
    const float halfLength = GetDistance2D(x1, y1, x2, y2) * 0.5f;
    const float theta = GetAngle2D(x1, y1, x2, y2);
    // Local +y runs along the line once turned by theta - 90; local x runs across it, the
    // image's column GLOW_HALF_WIDTH on the segment.
    platform::SetTransform(theta - 90, w, halfLength);
    platform::Point startLeft = platform::Transformed(x1, y1, -GLOW_HALF_WIDTH, 0);
    platform::Point startRight = platform::Transformed(x1, y1, GLOW_HALF_WIDTH, 0);
    platform::Point endLeft = platform::Transformed(x1, y1, -GLOW_HALF_WIDTH, 2);
    platform::Point endRight = platform::Transformed(x1, y1, GLOW_HALF_WIDTH, 2);
    if (caps != 0) {
      platform::SetTransform(theta - 90, w, w);
      startLeft = AlongLine(startLeft, -CAP_SHORTFALL);
      startRight = AlongLine(startRight, -CAP_SHORTFALL);
      endLeft = AlongLine(endLeft, CAP_SHORTFALL);
      endRight = AlongLine(endRight, CAP_SHORTFALL);
    }
    platform::DrawSubImageQuad(glowImage, {startLeft, startRight, endLeft, endRight}, 0, BODY_ROW,
                               GLOW_WIDTH, 1);
    if (caps != 0) {
      DrawCap(startLeft, startRight, -1);
      // The second cap is the first turned half a turn: its first column lies on the body's
      // other side, and it reaches forward past the second point.
      DrawCap(endRight, endLeft, 1);
    }
  }
  platform::SetTransform(0, 1, 1);
  return 0;
}

int32_t iPoly::DrawCircle(int32_t cx, int32_t cy, int32_t r) {
  // 64-bit arithmetic: the centre plus the radius, and the decision term 1 - r, overflow an Int
  // for centres or radii near its limits.
  const int64_t x0 = cx;
  const int64_t y0 = cy;
  int64_t a = 0;
  int64_t b = r;
  auto plotEight = [&] {
    platform::Plot(static_cast<float>(x0 + a), static_cast<float>(y0 + b));
    platform::Plot(static_cast<float>(x0 - a), static_cast<float>(y0 + b));
    platform::Plot(static_cast<float>(x0 + a), static_cast<float>(y0 - b));
    platform::Plot(static_cast<float>(x0 - a), static_cast<float>(y0 - b));
    platform::Plot(static_cast<float>(x0 + b), static_cast<float>(y0 + a));
    platform::Plot(static_cast<float>(x0 - b), static_cast<float>(y0 + a));
    platform::Plot(static_cast<float>(x0 + b), static_cast<float>(y0 - a));
    platform::Plot(static_cast<float>(x0 - b), static_cast<float>(y0 - a));
  };
  plotEight();
  int64_t d = 1 - b;
  // The points that coincide under the symmetry, and the last step, which passes the diagonal
  // and mirrors the one before, are plotted again: with additive blending they glow brighter.
  while (a < b) {
    if (d < 0) {
      a = a + 1;
      d = d + 2 * a + 1;
    } else {
      a = a + 1;
      b = b - 1;
      d = d + 2 * (a - b) + 1;
    }
    plotEight();
  }
  return 0;
}

int32_t iPoly::DrawGrid() {
  platform::SetColor(30, 30, 30);
  // The lines step by one more than the zone size, so beyond the first they do not lie on the
  // zone boundaries: the grid is a backdrop, not a map of the zones. 64-bit counters, so that
  // a graphics size near the Int limit cannot overflow the step.
  const int64_t width = platform::GraphicsWidth();
  const int64_t height = platform::GraphicsHeight();
  for (int64_t x = 0; x <= width; x += zoneWidth + 1) {
    platform::DrawLine(static_cast<float>(x), 0, static_cast<float>(x), static_cast<float>(height),
                       true);
  }
  for (int64_t y = 0; y <= height; y += zoneHeight + 1) {
    platform::DrawLine(0, static_cast<float>(y), static_cast<float>(width), static_cast<float>(y),
                       true);
  }
  return 0;
}

}  // namespace polyglow
