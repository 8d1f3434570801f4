// Plane geometry under the collision tests and the glow lines: directions, distances, the
// proper crossing of two segments, and how far a shape reaches across a line.
//
// Float expressions stay in float, each operation rounded to float, as the shapes' coordinates
// are floats; only where a value comes out of a double function (arc tangent, square root) or
// the operation is defined on doubles is the arithmetic double. With -ffp-contract=off no
// product is fused into a sum, so each rounding happens where the code shows it.

#include <cmath>
#include <cstdint>

#include "shapes/ipoly.h"
#include "shapes/outline.h"

namespace polyglow {

float intersectX = 0.0f;
float intersectY = 0.0f;

namespace {

constexpr double DEGREES_PER_RADIAN = 180.0 / 3.141592653589793;

// Which side of the line through A and B a point lies on, as the sign of the cross product of
// (B - A) and (P - A). In double, so that a vertex close to the line is not moved to the
// other side by float rounding of the products.
double SideOf(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

double SquaredLength(double dx, double dy) { return dx * dx + dy * dy; }

// Strictly opposite signs: a value of 0 (on the line) or a NaN is on no side.
bool OppositeSides(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

}  // namespace

float iPoly::GetAngle2D(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const double degrees =
      std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * DEGREES_PER_RADIAN;
  // a + 360 lies in [180, 540], so its remainder after division by 360 is itself or, from 360
  // on, itself less 360: that subtraction is exact (the two are within a factor of two), so
  // this equals the truncated remainder bit for bit, NaN included, at a fraction of fmod's
  // cost (four calls per drawn edge).
  const double turned = degrees + 360.0;
  return static_cast<float>(turned >= 360.0 ? turned - 360.0 : turned);
}

float iPoly::GetDistance2D(float x1, float y1, float x2, float y2) {
  const float dx = x1 - x2;
  const float dy = y1 - y2;
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

double iPoly::DistanceToLineSegment(double x1, double y1, double x2, double y2, double px,
                                    double py) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double t = ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy);
  // Negated tests, so that a NaN t (a segment of length 0 gives 0/0) takes the first endpoint.
  if (!(t >= 0)) return SquaredLength(x1 - px, y1 - py);
  if (!(t <= 1)) return SquaredLength(x2 - px, y2 - py);
  return SquaredLength(x1 + dx * t - px, y1 + dy * t - py);
}

// Every intermediate is a float: the products of D and of the two numerators are float times
// float, rounded to float, and so are the quotients and the crossing point.
int32_t iPoly::Intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4) {
  const float dx1 = x2 - x1;
  const float dy1 = y2 - y1;
  float ua;
  if (!shapes::Crosses(x1, y1, dx1, dy1, x3, y3, x4 - x3, y4 - y3, &ua)) return 0;
  intersectX = x1 + ua * dx1;
  intersectY = y1 + ua * dy1;
  return 1;
}

// P lies beyond the line when it and the reference point lie strictly on opposite sides of
// it; a point on the line, and every point when the reference is on the line, is not beyond.
// The side is the sign of a cross product, which needs no division, so the caller's slope is
// not used: a steep line keeps its precision. A vertical line (x1 - x2 is 0 or NaN) takes
// the sides from x alone. A NaN in a coordinate the side test reads fails its comparisons
// and gives 0; on a vertical line a NaN y can only reach the distance, which is then NaN
// (InsideDistance passes over it).
float iPoly::OtherSide(float x1, float y1, float x2, float y2, float /*slope*/, float px, float py,
                       float refX, float refY) {
  bool beyond;
  if (!(x1 - x2 != 0.0f)) {
    // A NaN end makes x1 == x2 false: such a line has nothing beyond it.
    const double line = x1;
    beyond = x1 == x2 && OppositeSides(px - line, refX - line);
  } else {
    beyond = OppositeSides(SideOf(x1, y1, x2, y2, px, py), SideOf(x1, y1, x2, y2, refX, refY));
  }
  if (!beyond) return 0.0f;
  return static_cast<float>(DistanceToLineSegment(x1, y1, x2, y2, px, py));
}

float iPoly::InsideDistance(float x1, float y1, float x2, float y2, float refX, float refY) {
  // Infinite or NaN for a vertical line; OtherSide does not read it then.
  const float slope = (y2 - y1) / (x2 - x1);
  const shapes::Outline outline = shapes::ActiveOutline(*this);
  float best = 0.0f;
  for (int32_t k = 0; k < outline.n; ++k) {
    // Here the flags act per vertex, entry 0 included.
    if (outline.flags && outline.flags[k] == 0.0f) continue;
    const float v =
        OtherSide(x1, y1, x2, y2, slope, outline.x[k] + x, outline.y[k] + y, refX, refY);
    if (v > best) best = v;
  }
  if (best <= 0.0f) return best;
  return static_cast<float>(std::sqrt(static_cast<double>(best)));
}

}  // namespace polyglow
