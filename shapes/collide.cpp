// Shape against shape and shape against line: a bounding-circle test, then edge against edge.
//
// Two shapes touch when an edge of one properly crosses an edge of the other; a shape lying
// wholly inside another does not count. World vertices are offset + position, summed in float.

// The SSE2 and AVX2 paths, and the CPU check between them, are x86's; elsewhere the four-lane
// body is compiled from the compiler's portable vectors alone (wasm SIMD where the build enables
// it, scalar code otherwise), with the same roundings and so the same answers.
#if defined(__x86_64__) || defined(__i386__)
#define POLYGLOW_X86_LANES 1
#include <immintrin.h>
#else
#define POLYGLOW_X86_LANES 0
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "shapes/bit_cast.h"
#include "shapes/ipoly.h"
#include "shapes/outline.h"

namespace polyglow {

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
constexpr int32_t LAID_OUT_EDGES = 16;
constexpr int32_t LANES = 4;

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
  alignas(16) float x[LAID_OUT_EDGES + 1];
  alignas(16) float y[LAID_OUT_EDGES + 1];
  alignas(16) float dx[LAID_OUT_EDGES];
  alignas(16) float dy[LAID_OUT_EDGES];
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

// The constants of the lane tests, a whole vector each.
constexpr Lanes ZEROS = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr Lanes ONES = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr Lanes PARALLEL_LIMITS = {shapes::PARALLEL_LIMIT, shapes::PARALLEL_LIMIT,
                                   shapes::PARALLEL_LIMIT, shapes::PARALLEL_LIMIT};
constexpr LaneMask MAGNITUDE_BITS = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};

// Whether a pair is far enough from parallel, |d| >= limit, clearing the sign bit for fabs.
// Asked as "not below the limit", the comparison leaves its operands in place and the and-not
// that combines it with the other tests absorbs the negation. It lets a NaN d through, which
// changes no answer: the parameters are then NaN too, and their tests fail.
LaneMask NotParallel(Lanes d) {
  const Lanes magnitude = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(d) & MAGNITUDE_BITS);
  return ~(magnitude < PARALLEL_LIMITS);
}

// 0 < u < 1, strictly; a NaN fails.
LaneMask Inside(Lanes u) { return (u > ZEROS) & (u < ONES); }

// A gap's delta in the layouts: a NaN, with every bit set so that an or writes it.
constexpr float GAP = shapes::BitCast<float>(~uint32_t{0});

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

// The other outline laid out once per call, then each edge of this shape against four of the
// other's at a time: the lanes compute what Crosses computes, in the same order of operations,
// and the lowest lane that crosses is the first crossing of the pair loop. Lanes that Crosses
// would have left early (a parallel pair, a first parameter outside) compute on and are
// discarded by the mask.
int32_t CollideLaidOut(const shapes::Outline& a, float ax, float ay, const shapes::Outline& b,
                       float bx, float by, int32_t recordEdges) {
  // The other's world vertices and edge deltas once per call rather than once per pair: the
  // same float sums and differences, so every pair is decided as before.
  LaidOutEdges laid;
  const int32_t edges = b.n > 0 ? b.n - 1 : 0;
  laid.groups = (edges + LANES - 1) / LANES;
  const Lanes bxLanes = Broadcast(bx), byLanes = Broadcast(by);
  int32_t k = 0;
  for (; k + LANES <= b.n; k += LANES) {
    StoreLanes(laid.x + k, LoadLanes(b.x + k) + bxLanes);
    StoreLanes(laid.y + k, LoadLanes(b.y + k) + byLanes);
  }
  for (; k < b.n; ++k) {
    laid.x[k] = b.x[k] + bx;
    laid.y[k] = b.y[k] + by;
  }
  // Vertices past the last one, up to the end of the last group's deltas.
  for (; k <= laid.groups * LANES; ++k) laid.x[k] = laid.y[k] = 0.0f;
  for (int32_t g = 0; g < laid.groups * LANES; g += LANES) {
    StoreLanes(laid.dx + g, LoadLanes(laid.x + g + 1) - LoadLanes(laid.x + g));
    StoreLanes(laid.dy + g, LoadLanes(laid.y + g + 1) - LoadLanes(laid.y + g));
  }
  if (b.flags) {
    // Four flags at a time where four edges remain: a flag of 0 (or -0) turns its lane's delta
    // into the gap, as below.
    int32_t e = 0;
    for (; e + LANES <= edges; e += LANES) {
      const LaneMask isGap = LoadLanes(b.flags + e + 1) == Broadcast(0.0f);
      StoreLanes(laid.dx + e, isGap ? Broadcast(GAP) : LoadLanes(laid.dx + e));
    }
    for (; e < edges; ++e) {
      if (b.flags[e + 1] == 0.0f) laid.dx[e] = GAP;
    }
  }
  for (int32_t e = edges; e < laid.groups * LANES; ++e) laid.dx[e] = GAP;

  if (a.n < 2) return 0;
  // Each world vertex of this shape summed once: an edge starts at the float its predecessor
  // ended at, the sum WorldEdgeOf would make again.
  float startX = a.x[0] + ax;
  float startY = a.y[0] + ay;
  // Read once: left in the layout, it is loaded and scaled again at every edge of this shape.
  const int32_t laidLanes = laid.groups * LANES;
  for (int32_t i = 1; i < a.n; ++i) {
    const float endX = a.x[i] + ax;
    const float endY = a.y[i] + ay;
    const WorldEdge e = {startX, startY, endX, endY, endX - startX, endY - startY};
    startX = endX;
    startY = endY;
    if (!EdgeExists(a, i)) continue;
    const Lanes ex = Broadcast(e.x1), ey = Broadcast(e.y1);
    const Lanes edx = Broadcast(e.dx), edy = Broadcast(e.dy);
    for (int32_t g = 0; g < laidLanes; g += LANES) {
      const Lanes fdx = LoadLanes(laid.dx + g), fdy = LoadLanes(laid.dy + g);
      const Lanes d = edx * fdy - edy * fdx;
      const Lanes ox = LoadLanes(laid.x + g) - ex;
      const Lanes oy = LoadLanes(laid.y + g) - ey;
      const Lanes ua = (ox * fdy - oy * fdx) / d;
      const Lanes ub = (ox * edy - oy * edx) / d;
      const LaneMask crossing = NotParallel(d) & Inside(ua) & Inside(ub);
      if (!AnyLane(crossing)) continue;
      int32_t lane = 0;
      while (crossing[lane] == 0) ++lane;
      StoreCrossing(e, laid.At(g + lane), ua[lane], recordEdges);
      return 1;
    }
  }
  return 0;
}

// The four edges of a five-vertex outline in world coordinates, edge k + 1 in lane k: its start
// and its delta, the float sums and differences WorldEdgeOf makes. A gap's delta has every bit
// set, a NaN, which fails every test of a crossing. Always inlined, so that the AVX2 path builds
// its edges in registers as well.
struct FourEdges {
  Lanes x1, y1, dx, dy;
};

[[gnu::always_inline]] inline FourEdges FourEdgesOf(const shapes::Outline& outline, float x,
                                                    float y) {
  const Lanes px = Broadcast(x), py = Broadcast(y);
  const Lanes x1 = LoadLanes(outline.x) + px;
  const Lanes y1 = LoadLanes(outline.y) + py;
  // Each end is summed again from its offset rather than moved across from the next lane's
  // start: the same float, one load and one add instead of shuffles.
  Lanes dx = (LoadLanes(outline.x + 1) + px) - x1;
  const Lanes dy = (LoadLanes(outline.y + 1) + py) - y1;
  if (outline.flags) {
    const LaneMask isGap = LoadLanes(outline.flags + 1) == ZEROS;
    dx = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(dx) | isGap);
  }
  return {x1, y1, dx, dy};
}

// The four-by-four body once for each width: four lanes on any x86-64 CPU, eight under the AVX2
// target, each width's functions in a namespace of its own.
namespace sse2 {
#define LANE_WIDTH 4
#include "shapes/collide_four_by_four.inc"
#undef LANE_WIDTH
}  // namespace sse2

#if POLYGLOW_X86_LANES
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#define LANE_WIDTH 8
#include "shapes/collide_four_by_four.inc"
#undef LANE_WIDTH
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// Which four-by-four path this CPU runs, asked once: the compiler runtime's check also makes
// sure that the operating system saves the AVX registers.
shapes::LanePath DetectLanePath() {
#if POLYGLOW_X86_LANES
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? shapes::LanePath::AVX2 : shapes::LanePath::SSE2;
#else
  return shapes::LanePath::SSE2;
#endif
}

const shapes::LanePath gDetectedLanePath = DetectLanePath();
// Zero (the SSE2 path) until initialized, so a Collide made by another initializer is still
// right.
bool gUseAvx2 = gDetectedLanePath == shapes::LanePath::AVX2;

// The active outline when it has exactly five vertices and its arrays hold them, told by a
// length check per array instead of the clamp's minima. A count clamped down to five is left to
// the general path, which decides it alike.
inline bool FiveVertexOutline(iPoly& shape, shapes::Outline* outline) {
  constexpr int32_t VERTICES = LANES + 1;
  constexpr std::size_t LENGTH = VERTICES;
  if (shape.ccount != 0) {
    if (shape.ccount != VERTICES || shape.cvx.size() < LENGTH || shape.cvy.size() < LENGTH) {
      return false;
    }
    *outline = {shape.cvx.data(), shape.cvy.data(), nullptr, VERTICES};
    return true;
  }
  if (shape.count != VERTICES || shape.vx.size() < LENGTH || shape.vy.size() < LENGTH ||
      shape.visible.size() < LENGTH) {
    return false;
  }
  *outline = {shape.vx.data(), shape.vy.data(), shape.visible.data(), VERTICES};
  return true;
}

// Outlines of any other lengths. Out of line, and taking the outlines afresh, so that the
// squares' path keeps a short prologue, its registers and no copies of the outlines in memory.
[[gnu::always_inline]] inline FourEdges LoadEdges(const shapes::WorldEdges& edges) {
  return {LoadLanes(edges.x1), LoadLanes(edges.y1), LoadLanes(edges.dx), LoadLanes(edges.dy)};
}

[[gnu::noinline]] bool WorldEdgesCrossSse2(const shapes::WorldEdges& a,
                                           const shapes::WorldEdges& b) {
  return sse2::AnyCrossing(LoadEdges(a), LoadEdges(b));
}

#if POLYGLOW_X86_LANES
[[gnu::target("avx2"), gnu::noinline]] bool WorldEdgesCrossAvx2(const shapes::WorldEdges& a,
                                                                const shapes::WorldEdges& b) {
  return avx2::AnyCrossing(LoadEdges(a), LoadEdges(b));
}
#endif

[[gnu::noinline]] int32_t CollideOtherOutlines(iPoly& shape, iPoly& other, int32_t recordEdges) {
  const shapes::Outline a = shapes::ActiveOutline(shape);
  const shapes::Outline b = shapes::ActiveOutline(other);
  if (b.n - 1 > LAID_OUT_EDGES) {
    return CollideEdges(a, shape.x, shape.y, b, other.x, other.y, recordEdges);
  }
  return CollideLaidOut(a, shape.x, shape.y, b, other.x, other.y, recordEdges);
}

// CollideOutlines on any x86-64 CPU.
[[gnu::noinline]] int32_t CollideOutlinesSse2(iPoly& shape, iPoly& other, int32_t recordEdges) {
  shapes::Outline a, b;
  if (FiveVertexOutline(shape, &a) && FiveVertexOutline(other, &b)) {
    return sse2::CollideFourByFour(a, shape.x, shape.y, b, other.x, other.y, recordEdges);
  }
  return CollideOtherOutlines(shape, other, recordEdges);
}

#if POLYGLOW_X86_LANES
// CollideOutlines on a CPU with AVX2, the checks compiled here as well so that the outlines
// reach the lanes in registers.
[[gnu::target("avx2"), gnu::noinline]] int32_t CollideOutlinesAvx2(iPoly& shape, iPoly& other,
                                                                   int32_t recordEdges) {
  shapes::Outline a, b;
  if (FiveVertexOutline(shape, &a) && FiveVertexOutline(other, &b)) {
    return avx2::CollideFourByFour(a, shape.x, shape.y, b, other.x, other.y, recordEdges);
  }
  return CollideOtherOutlines(shape, other, recordEdges);
}
#endif

// Whether the bounding circles overlap, with a radius still 0 computed first.
bool CirclesOverlap(iPoly& shape, iPoly& other) {
  if (shape.radius == 0.0f) shape.CalcRadius();
  if (other.radius == 0.0f) other.CalcRadius();
  return shapes::CirclesMeet(shape, other);
}

}  // namespace

float iPoly::CircleOverlap(iPoly& other) { return CirclesOverlap(*this, other) ? 1.0f : 0.0f; }

// The cheap exits come first: the identity test costs nothing, the circle test no square root.
int32_t iPoly::Collide(iPoly& other, int32_t recordEdges) {
  if (&other == this) return 0;
  if (!CirclesOverlap(*this, other)) return 0;
  return shapes::CollideOutlines(*this, other, recordEdges);
}

// The edges, this shape's outer and the other's inner, stopping at the first crossing so that
// intersectX, intersectY (and hitEdgeA, hitEdgeB when asked) hold that one. Each path is a
// whole function of its own, reached by one test and a jump.
int32_t shapes::CollideOutlines(iPoly& shape, iPoly& other, int32_t recordEdges) {
#if POLYGLOW_X86_LANES
  if (gUseAvx2) return CollideOutlinesAvx2(shape, other, recordEdges);
#endif
  return CollideOutlinesSse2(shape, other, recordEdges);
}

// Every edge of the active outline counts here, gaps of the drawn outline included, and there
// is no circle test.
bool shapes::LayOutWorldEdges(iPoly& shape, WorldEdges* edges) {
  Outline outline;
  if (!FiveVertexOutline(shape, &outline)) return false;
  const FourEdges four = FourEdgesOf(outline, shape.x, shape.y);
  StoreLanes(edges->x1, four.x1);
  StoreLanes(edges->y1, four.y1);
  StoreLanes(edges->dx, four.dx);
  StoreLanes(edges->dy, four.dy);
  return true;
}

bool shapes::WorldEdgesCross(const WorldEdges& a, const WorldEdges& b) {
#if POLYGLOW_X86_LANES
  if (gUseAvx2) return WorldEdgesCrossAvx2(a, b);
#endif
  return WorldEdgesCrossSse2(a, b);
}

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

shapes::LanePath shapes::DetectedLanePath() { return gDetectedLanePath; }

shapes::LanePath shapes::ActiveLanePath() { return gUseAvx2 ? LanePath::AVX2 : LanePath::SSE2; }

bool shapes::UseLanePath(LanePath path) {
  if (path == LanePath::AVX2 && gDetectedLanePath != LanePath::AVX2) return false;
  gUseAvx2 = path == LanePath::AVX2;
  return true;
}

}  // namespace polyglow
