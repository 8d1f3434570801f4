// Shape against shape and shape against line: a bounding-circle test, then edge against edge.
//
// Two shapes touch when an edge of one properly crosses an edge of the other; a shape lying
// wholly inside another does not count. World vertices are offset + position, summed in float.

#include <array>
#include <cstdint>

#include "shapes/ipoly.h"
#include "shapes/outline.h"

std::array<float, 4> hitEdgeA{};
std::array<float, 4> hitEdgeB{};

namespace {

// On a drawn outline a flag of 0 is a gap; a collision outline has no gaps.
bool EdgeExists(const shapes::Outline& outline, int32_t edge) {
  return !outline.flags || outline.flags[edge] != 0.0f;
}

}  // namespace

// dx, dy and the two squares are float arithmetic; the strict < makes circles that only touch
// not overlap. A NaN anywhere fails it.
float iPoly::CircleOverlap(iPoly& other) {
  const float dx = other.x - x;
  const float dy = other.y - y;
  if (radius == 0.0f) CalcRadius();
  if (other.radius == 0.0f) other.CalcRadius();
  const float reach = radius + other.radius;
  return dx * dx + dy * dy < reach * reach ? 1.0f : 0.0f;
}

// The cheap exits come first: the identity test costs nothing, the circle test no square root;
// then the edges, this shape's outer and the other's inner, stopping at the first crossing so
// that intersectX, intersectY (and hitEdgeA, hitEdgeB when asked) hold that one.
int32_t iPoly::Collide(iPoly& other, int32_t recordEdges) {
  if (&other == this) return 0;
  if (CircleOverlap(other) == 0.0f) return 0;
  const shapes::Outline a = shapes::ActiveOutline(*this);
  const shapes::Outline b = shapes::ActiveOutline(other);
  for (int32_t i = 1; i < a.n; ++i) {
    if (!EdgeExists(a, i)) continue;
    const float ax1 = a.x[i - 1] + x;
    const float ay1 = a.y[i - 1] + y;
    const float ax2 = a.x[i] + x;
    const float ay2 = a.y[i] + y;
    for (int32_t j = 1; j < b.n; ++j) {
      if (!EdgeExists(b, j)) continue;
      const float bx1 = b.x[j - 1] + other.x;
      const float by1 = b.y[j - 1] + other.y;
      const float bx2 = b.x[j] + other.x;
      const float by2 = b.y[j] + other.y;
      if (Intersect(ax1, ay1, ax2, ay2, bx1, by1, bx2, by2) == 0) continue;
      if (recordEdges != 0) {
        hitEdgeA = {ax1, ay1, ax2, ay2};
        hitEdgeB = {bx1, by1, bx2, by2};
      }
      return 1;
    }
  }
  return 0;
}

// Every edge of the active outline counts here, gaps of the drawn outline included, and there
// is no circle test.
int32_t iPoly::CollideLine(float x1, float y1, float x2, float y2) {
  const shapes::Outline outline = shapes::ActiveOutline(*this);
  for (int32_t k = 1; k < outline.n; ++k) {
    if (Intersect(outline.x[k - 1] + x, outline.y[k - 1] + y, outline.x[k] + x, outline.y[k] + y,
                  x1, y1, x2, y2) != 0) {
      return 1;
    }
  }
  return 0;
}
