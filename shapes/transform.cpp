// Placement, in-place rotation and scaling of the stored offsets, and the bounding radius.
//
// The offsets are the only copy of the outline, so every pass rounds them again; the rounding
// below (which values go through float, which stay double) is what makes two runs, and two
// shapes turned the same way, agree bit for bit.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "shapes/bit_cast.h"
#include "shapes/fetch_ahead.h"
#include "shapes/ipoly.h"
#include "shapes/outline.h"

namespace polyglow {

namespace {

constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;

struct Turn {
  double cos;
  double sin;
};

// d is the float difference of two angles; widening it before the multiplication keeps the
// whole of its value in the argument of sine and cosine.
Turn PlainTurnBy(float d) {
  const double radians = static_cast<double>(d) * RADIANS_PER_DEGREE;
  return {std::cos(radians), std::sin(radians)};
}

// Every shape of a crowd turns by one of a few float differences a frame, so the last turn's
// cosine and sine are kept, one per thread, and reused for a difference of the same bits, which
// gives the same double argument and so the same two values. Bits 0 are +0, whose turn the
// initial values are.
Turn TurnBy(float d) {
  thread_local uint32_t lastBits = 0;
  thread_local Turn last = {1.0, 0.0};
  const uint32_t bits = shapes::BitCast<uint32_t>(d);
  if (bits != lastBits) {
    last = PlainTurnBy(d);
    lastBits = bits;
  }
  return last;
}

// Both offsets are read before either is written: the new y needs the old x.
void Rotate(float& x, float& y, Turn turn) {
  const double ox = x;
  const double oy = y;
  x = static_cast<float>(ox * turn.cos - oy * turn.sin);
  y = static_cast<float>(ox * turn.sin + oy * turn.cos);
}

void RotateOutline(shapes::Outline outline, Turn turn) {
  for (int32_t i = 0; i < outline.n; ++i) Rotate(outline.x[i], outline.y[i], turn);
}

// Each product is a float times a float, rounded to float.
void ScaleOutline(shapes::Outline outline, float ratio) {
  for (int32_t i = 0; i < outline.n; ++i) {
    outline.x[i] = outline.x[i] * ratio;
    outline.y[i] = outline.y[i] * ratio;
  }
}

void ScaleAndRotateOutline(shapes::Outline outline, float ratio, Turn turn) {
  for (int32_t i = 0; i < outline.n; ++i) {
    float sx = outline.x[i] * ratio;
    float sy = outline.y[i] * ratio;
    Rotate(sx, sy, turn);
    outline.x[i] = sx;
    outline.y[i] = sy;
  }
}

// A scale pass needs a ratio that keeps the offsets: a ratio of 0 would collapse them for
// good, and one that is not finite (from a stored scale of 0, as on a shape that never went
// through Create, or from an overflow) would turn them into infinities or NaNs.
bool UsableRatio(float ratio) { return std::isfinite(ratio) && ratio != 0.0f; }

bool UsableScale(float s) { return std::isfinite(s) && s != 0.0f; }

}  // namespace

int32_t iPoly::SetPosition(float px, float py) {
  x = px;
  y = py;
  return 0;
}

// An angle that is not finite, or a difference that overflows, would make every offset NaN
// with no way back, so such a request leaves the shape as it is.
int32_t iPoly::SetRotation(float a) {
  if (a == angle || !std::isfinite(a)) return 0;
  const float d = a - angle;
  if (!std::isfinite(d)) return 0;
  const Turn turn = TurnBy(d);
  RotateOutline(shapes::DrawnOutline(*this), turn);
  if (ccount != 0) RotateOutline(shapes::CollisionOutline(*this), turn);
  angle = a;
  return 0;
}

void ApplyPoses(iPoly* const* shapes, const ShapePose* poses, std::size_t count) {
  shapes::ForShapesFetchingAhead(
      0, count, shapes::FetchesAhead(count),
      [shapes](std::size_t k) -> const iPoly& { return *shapes[k]; },
      [shapes, poses](std::size_t k) {
        iPoly& shape = *shapes[k];
        shape.SetPosition(poses[k].x, poses[k].y);
        shape.SetRotation(poses[k].angle);
      });
}

// The radius follows the ratio r, by its size: it then still bounds the outline whatever the
// old scale was, and a negative scale (a half turn of the outline) keeps it positive. A radius
// of 0 (not yet computed) stays 0.
int32_t iPoly::SetScale(float s) {
  if (s == scale || !UsableScale(s)) return 0;
  const float r = s / scale;
  if (!UsableRatio(r)) return 0;
  ScaleOutline(shapes::DrawnOutline(*this), r);
  if (ccount != 0) ScaleOutline(shapes::CollisionOutline(*this), r);
  radius = radius * std::fabs(r);
  scale = s;
  return 0;
}

int32_t iPoly::SetTransform(float a, float s) {
  if (a == angle && s == scale) return 0;
  if (!std::isfinite(a) || !UsableScale(s)) return 0;
  const float d = a - angle;
  const float r = s / scale;
  if (!std::isfinite(d) || !UsableRatio(r)) return 0;
  const Turn turn = TurnBy(d);
  ScaleAndRotateOutline(shapes::DrawnOutline(*this), r, turn);
  if (ccount != 0) ScaleAndRotateOutline(shapes::CollisionOutline(*this), r, turn);
  radius = radius * std::fabs(r);
  angle = a;
  scale = s;
  return 0;
}

// The squares are summed in float, as the offsets are floats; only the root is taken in
// double. A distance that is not a number fails the strict test and raises nothing.
int32_t iPoly::CalcRadius() {
  const shapes::Outline outline = shapes::ActiveOutline(*this);
  for (int32_t i = 0; i < outline.n; ++i) {
    const float px = outline.x[i];
    const float py = outline.y[i];
    const double dist = std::sqrt(static_cast<double>(px * px + py * py)) + 1.0;
    if (dist > radius) radius = static_cast<float>(dist);
  }
  return 0;
}

}  // namespace polyglow
