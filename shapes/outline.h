// Plain views of a shape's outlines for the loops that walk them, and the two tests those loops
// are made of: the crossing of two edges and the bounding circles.
//
// The vertex count of a view is clamped to the lengths of its arrays (and to 0 from below), so a
// count or ccount written by hand past the arrays makes a loop stop short instead of reading
// outside them. The operations keep every array at least as long as its count, so the clamp
// never changes a result for a shape they built.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "shapes/ipoly.h"

namespace polyglow {

namespace shapes {

struct Outline {
  float* x;
  float* y;
  /// Edge flags of the drawn outline; null on a collision outline, which has none.
  const float* flags;
  int32_t n;
};

inline int32_t ClampedCount(int32_t count, std::size_t length) {
  if (count <= 0) return 0;
  return static_cast<int32_t>(std::min(static_cast<std::size_t>(count), length));
}

inline Outline DrawnOutline(iPoly& shape) {
  // Two plain mins: the initializer-list form compiles to a loop over a copy of the sizes.
  const std::size_t length =
      std::min(std::min(shape.vx.size(), shape.vy.size()), shape.visible.size());
  return {shape.vx.data(), shape.vy.data(), shape.visible.data(),
          ClampedCount(shape.count, length)};
}

inline Outline CollisionOutline(iPoly& shape) {
  const std::size_t length = std::min(shape.cvx.size(), shape.cvy.size());
  return {shape.cvx.data(), shape.cvy.data(), nullptr, ClampedCount(shape.ccount, length)};
}

/// The collision outline when ccount != 0, else the drawn outline.
inline Outline ActiveOutline(iPoly& shape) {
  return shape.ccount != 0 ? CollisionOutline(shape) : DrawnOutline(shape);
}

/// Determinants smaller than this in magnitude make two segments parallel: they never cross.
/// The float nearest 1e-5, so a determinant exactly this large still counts as not parallel.
inline constexpr float PARALLEL_LIMIT = 1e-5f;

/// Whether segment 1 (start x1, y1, end minus start dx1, dy1) properly crosses segment 3; on a
/// crossing `*ua` receives the crossing's parameter along segment 1. Every intermediate is a
/// float, each product and quotient rounded to float, and the deltas are the same float
/// differences end - start whoever computes them: Intersect and the edge loop, which takes each
/// edge's world vertices and delta once per Collide instead of once per pair, decide alike.
inline bool Crosses(float x1, float y1, float dx1, float dy1, float x3, float y3, float dx3,
                    float dy3, float* ua) {
  const float d = dx1 * dy3 - dy1 * dx3;
  // Parallel segments are rejected before any division; a NaN fails every test below.
  if (!(std::fabs(d) >= PARALLEL_LIMIT)) return false;
  const float ox = x3 - x1;
  const float oy = y3 - y1;
  const float a = (ox * dy3 - oy * dx3) / d;
  if (!(a > 0.0f && a < 1.0f)) return false;
  // The second parameter only once the first has passed: most pairs of a frame fail on it.
  const float b = (ox * dy1 - oy * dx1) / d;
  if (!(b > 0.0f && b < 1.0f)) return false;
  *ua = a;
  return true;
}

/// Collide past its identity and circle tests, for a caller that has made both (two different
/// shapes whose bounding circles overlap, both radii computed: this computes no radius). 1 when
/// an edge of `shape` properly crosses an edge of `other`, with the first crossing of the pair
/// loop (`shape`'s edges outer) in intersectX, intersectY and, when recordEdges != 0, its edges
/// in hitEdgeA, hitEdgeB; else 0, with those results untouched.
POLYGLOW_API int32_t CollideOutlines(iPoly& shape, iPoly& other, int32_t recordEdges);

/// The four edges of a five-vertex active outline in world coordinates, edge k + 1 in lane k:
/// its start and its delta, the same floats CollideOutlines builds from the shape, a gap's delta
/// a NaN. One cache line, so that the collision pass can read a crowd's edges laid out zone by
/// zone instead of reaching into each shape's outline arrays.
struct alignas(64) WorldEdges {
  float x1[4];
  float y1[4];
  float dx[4];
  float dy[4];
};

/// Writes the shape's world edges to `edges`; false, with nothing written, when its active
/// outline does not have exactly five vertices.
POLYGLOW_API bool LayOutWorldEdges(iPoly& shape, WorldEdges* edges);

/// CollideOutlines's answer for two shapes whose edges LayOutWorldEdges laid out (both radii
/// computed, the circles met), from those edges alone: whether an edge of one properly crosses
/// an edge of the other. Records no crossing point and no edges.
POLYGLOW_API bool WorldEdgesCross(const WorldEdges& a, const WorldEdges& b);

/// The vector code that decides the sixteen edge pairs of two five-vertex outlines: four lanes
/// (SSE2, every x86-64 CPU) or eight (AVX2). Every lane rounds alike, so both give the same
/// answers, crossing points and edges, bit for bit. Off x86 there is only the four-lane path
/// (SSE2), built from the compiler's portable vectors (wasm SIMD in the WebAssembly build).
enum class LanePath { SSE2, AVX2 };

/// The path this CPU runs, chosen once at start-up: AVX2 where the CPU and system support it.
LanePath DetectedLanePath();

/// The path CollideOutlines takes now.
LanePath ActiveLanePath();

/// For tests that hold the two paths to each other: makes CollideOutlines take `path` from now
/// on; false, with nothing changed, when this CPU cannot run it.
bool UseLanePath(LanePath path);

/// Collide's circle test on the radii as they stand: dx, dy and the two squares are float
/// arithmetic, and the strict < makes circles that only touch not overlap; a NaN anywhere fails
/// it. The same from either side: the differences only change sign. On a shape, or on a record of
/// its x, y and radius (the collision pass's zone-ordered layout).
template <class Placed, class OtherPlaced>
inline bool CirclesMeet(const Placed& shape, const OtherPlaced& other) {
  const float dx = other.x - shape.x;
  const float dy = other.y - shape.y;
  const float reach = shape.radius + other.radius;
  return dx * dx + dy * dy < reach * reach;
}

}  // namespace shapes

}  // namespace polyglow
