// Shape against shape and shape against line: a bounding-circle test, then edge against edge.
//
// Two shapes touch when an edge of one properly crosses an edge of the other; a shape lying
// wholly inside another does not count. World vertices are offset + position, summed in float.

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "shapes/ipoly.h"
#include "shapes/outline.h"

std::array<float, 4> hitEdgeA{};
std::array<float, 4> hitEdgeB{};

namespace {

// On a drawn outline a flag of 0 is a gap; a collision outline has no gaps.
bool EdgeExists(const shapes::Outline& outline, int32_t edge) {
  return !outline.flags || outline.flags[edge] != 0.0f;
}

// An edge in world coordinates: its start, its end and the delta end - start, each a float
// sum or difference.
struct WorldEdge {
  float x1, y1, x2, y2, dx, dy;
};

WorldEdge WorldEdgeOf(const shapes::Outline& outline, int32_t edge, float x, float y) {
  WorldEdge e;
  e.x1 = outline.x[edge - 1] + x;
  e.y1 = outline.y[edge - 1] + y;
  e.x2 = outline.x[edge] + x;
  e.y2 = outline.y[edge] + y;
  e.dx = e.x2 - e.x1;
  e.dy = e.y2 - e.y1;
  return e;
}

// Edges of the other outline that Collide lays out on the stack; the demo's squares have 4.
constexpr int32_t kLaidOutEdges = 16;
constexpr int32_t kLanes = 4;

// Four floats side by side, as GCC and Clang build a 16-byte vector: +, -, * and / act lane by
// lane with the rounding of the scalar operation (no fusing: -ffp-contract=off), and a
// comparison gives a lane of all ones where it holds, all zeros where it fails or meets a NaN.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));

// The other shape's edges in world coordinates, one array per figure so that four edges load
// as one group of lanes: edge k + 1 starts at vertex k, (x[k], y[k]), and runs by (dx[k], dy[k]).
// A gap, and every lane past the last edge, has a NaN delta, which fails every test of the
// crossing: the edges that exist keep their places and their order.
struct LaidOutEdges {
  alignas(16) float x[kLaidOutEdges + 1];
  alignas(16) float y[kLaidOutEdges + 1];
  alignas(16) float dx[kLaidOutEdges];
  alignas(16) float dy[kLaidOutEdges];
  int32_t groups = 0;

  WorldEdge At(int32_t k) const { return {x[k], y[k], x[k + 1], y[k + 1], dx[k], dy[k]}; }
};

Lanes LoadLanes(const float* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

void StoreLanes(float* to, Lanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

Lanes Broadcast(float value) { return Lanes{value, value, value, value}; }

bool AnyLane(LaneMask mask) {
  uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// A crossing of edge `e` (of the shape whose Collide runs) with edge `f` at parameter `ua`
// along `e`: the point Intersect stores, and the edges when asked for.
void StoreCrossing(const WorldEdge& e, const WorldEdge& f, float ua, int32_t recordEdges) {
  intersectX = e.x1 + ua * e.dx;
  intersectY = e.y1 + ua * e.dy;
  if (recordEdges != 0) {
    hitEdgeA = {e.x1, e.y1, e.x2, e.y2};
    hitEdgeB = {f.x1, f.y1, f.x2, f.y2};
  }
}

// The edge pairs of outlines too long to lay out, the other's edges taken afresh per pair.
int32_t CollideEdges(const shapes::Outline& a, float ax, float ay, const shapes::Outline& b,
                     float bx, float by, int32_t recordEdges) {
  for (int32_t i = 1; i < a.n; ++i) {
    if (!EdgeExists(a, i)) continue;
    const WorldEdge e = WorldEdgeOf(a, i, ax, ay);
    for (int32_t j = 1; j < b.n; ++j) {
      if (!EdgeExists(b, j)) continue;
      const WorldEdge f = WorldEdgeOf(b, j, bx, by);
      float ua;
      if (!shapes::Crosses(e.x1, e.y1, e.dx, e.dy, f.x1, f.y1, f.dx, f.dy, &ua)) continue;
      StoreCrossing(e, f, ua, recordEdges);
      return 1;
    }
  }
  return 0;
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
// that intersectX, intersectY (and hitEdgeA, hitEdgeB when asked) hold that one. Each pair is
// decided by the arithmetic of Intersect.
int32_t iPoly::Collide(iPoly& other, int32_t recordEdges) {
  if (&other == this) return 0;
  if (CircleOverlap(other) == 0.0f) return 0;
  const shapes::Outline a = shapes::ActiveOutline(*this);
  const shapes::Outline b = shapes::ActiveOutline(other);
  if (b.n - 1 > kLaidOutEdges) return CollideEdges(a, x, y, b, other.x, other.y, recordEdges);
  // The other's world vertices and edge deltas once per call rather than once per pair: the
  // same float sums and differences, so every pair is decided as before.
  LaidOutEdges laid;
  const int32_t edges = b.n > 0 ? b.n - 1 : 0;
  laid.groups = (edges + kLanes - 1) / kLanes;
  const Lanes bx = Broadcast(other.x), by = Broadcast(other.y);
  constexpr float gap = std::numeric_limits<float>::quiet_NaN();
  if (b.n == kLanes + 1) {
    // Five vertices, the demo's squares: one group of four edges, laid out as the loops below
    // lay it out but without their counters and bounds, 43 instructions a call fewer.
    StoreLanes(laid.x, LoadLanes(b.x) + bx);
    StoreLanes(laid.y, LoadLanes(b.y) + by);
    laid.x[kLanes] = b.x[kLanes] + other.x;
    laid.y[kLanes] = b.y[kLanes] + other.y;
    Lanes dx = LoadLanes(laid.x + 1) - LoadLanes(laid.x);
    if (b.flags) dx = LoadLanes(b.flags + 1) == Broadcast(0.0f) ? Broadcast(gap) : dx;
    StoreLanes(laid.dx, dx);
    StoreLanes(laid.dy, LoadLanes(laid.y + 1) - LoadLanes(laid.y));
  } else {
    int32_t k = 0;
    for (; k + kLanes <= b.n; k += kLanes) {
      StoreLanes(laid.x + k, LoadLanes(b.x + k) + bx);
      StoreLanes(laid.y + k, LoadLanes(b.y + k) + by);
    }
    for (; k < b.n; ++k) {
      laid.x[k] = b.x[k] + other.x;
      laid.y[k] = b.y[k] + other.y;
    }
    // Vertices past the last one, up to the end of the last group's deltas.
    for (; k <= laid.groups * kLanes; ++k) laid.x[k] = laid.y[k] = 0.0f;
    for (int32_t g = 0; g < laid.groups * kLanes; g += kLanes) {
      StoreLanes(laid.dx + g, LoadLanes(laid.x + g + 1) - LoadLanes(laid.x + g));
      StoreLanes(laid.dy + g, LoadLanes(laid.y + g + 1) - LoadLanes(laid.y + g));
    }
    if (b.flags) {
      // Four flags at a time where four edges remain (a square's whole outline, 6 instructions
      // instead of 30): a flag of 0 (or -0) turns its lane's delta into the gap, as below.
      int32_t e = 0;
      for (; e + kLanes <= edges; e += kLanes) {
        const LaneMask isGap = LoadLanes(b.flags + e + 1) == Broadcast(0.0f);
        StoreLanes(laid.dx + e, isGap ? Broadcast(gap) : LoadLanes(laid.dx + e));
      }
      for (; e < edges; ++e) {
        if (b.flags[e + 1] == 0.0f) laid.dx[e] = gap;
      }
    }
    for (int32_t e = edges; e < laid.groups * kLanes; ++e) laid.dx[e] = gap;
  }
  // Each edge of this shape against four of the other's at a time: the lanes compute what
  // Crosses computes, in the same order of operations, and the lowest lane that crosses is the
  // first crossing of the pair loop. Lanes that Crosses would have left early (a parallel pair,
  // a first parameter outside) compute on and are discarded by the mask. With the layout above
  // this takes a call that reaches the edges of two squares from about 700 instructions (the
  // pairs one by one through Intersect) to about 370.
  const Lanes limit = Broadcast(shapes::kParallelLimit);
  const Lanes zero = Broadcast(0.0f);
  const Lanes one = Broadcast(1.0f);
  // Clearing the sign bit is fabs: one and and one comparison per group where d >= limit or
  // d <= -limit took two comparisons, a negation and an or, with the same lanes passing.
  const LaneMask magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  if (a.n < 2) return 0;
  // Each world vertex of this shape summed once: an edge starts at the float its predecessor
  // ended at, the sum WorldEdgeOf would make again (a square's 5 sums instead of 8).
  float startX = a.x[0] + x;
  float startY = a.y[0] + y;
  // Read once: left in the layout, it is loaded and scaled again at every edge of this shape.
  const int32_t laidLanes = laid.groups * kLanes;
  for (int32_t i = 1; i < a.n; ++i) {
    const float endX = a.x[i] + x;
    const float endY = a.y[i] + y;
    const WorldEdge e = {startX, startY, endX, endY, endX - startX, endY - startY};
    startX = endX;
    startY = endY;
    if (!EdgeExists(a, i)) continue;
    const Lanes ex = Broadcast(e.x1), ey = Broadcast(e.y1);
    const Lanes edx = Broadcast(e.dx), edy = Broadcast(e.dy);
    for (int32_t g = 0; g < laidLanes; g += kLanes) {
      const Lanes fdx = LoadLanes(laid.dx + g), fdy = LoadLanes(laid.dy + g);
      const Lanes d = edx * fdy - edy * fdx;
      const Lanes ox = LoadLanes(laid.x + g) - ex;
      const Lanes oy = LoadLanes(laid.y + g) - ey;
      const Lanes ua = (ox * fdy - oy * fdx) / d;
      const Lanes ub = (ox * edy - oy * edx) / d;
      const LaneMask crossing =
          (reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(d) & magnitudeBits) >= limit) &
          (ua > zero) & (ua < one) & (ub > zero) & (ub < one);
      if (!AnyLane(crossing)) continue;
      int32_t lane = 0;
      while (crossing[lane] == 0) ++lane;
      StoreCrossing(e, laid.At(g + lane), ua[lane], recordEdges);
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
