// Shape against shape and shape against line.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "shapes/ipoly.h"
#include "shapes/outline.h"
#include "tests/shapes/shape_support.h"

using namespace polyglow;

namespace {

using shapes_test::MakeOutline;
using shapes_test::MakeSquare;

constexpr float INF = std::numeric_limits<float>::infinity();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

constexpr std::array<float, 4> UNTOUCHED = {-7.0f, -7.0f, -7.0f, -7.0f};

class CollideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    intersectX = intersectY = -1.0f;
    hitEdgeA = UNTOUCHED;
    hitEdgeB = UNTOUCHED;
  }
};

// Two five-vertex outlines are decided by vector code chosen for the CPU: these tests run on
// each path this CPU can run, so that both are held to the same answers here.
class CollideOnEachPath : public CollideTest,
                          public ::testing::WithParamInterface<shapes::LanePath> {
 protected:
  void SetUp() override {
    CollideTest::SetUp();
    if (!shapes::UseLanePath(GetParam())) GTEST_SKIP() << "this CPU cannot run the AVX2 path";
  }
  void TearDown() override { shapes::UseLanePath(shapes::DetectedLanePath()); }
};

}  // namespace

namespace polyglow::shapes {
void PrintTo(LanePath path, std::ostream* out) {
  *out << (path == LanePath::AVX2 ? "AVX2" : "SSE2");
}
}  // namespace polyglow::shapes

namespace {

INSTANTIATE_TEST_SUITE_P(Lanes, CollideOnEachPath,
                         ::testing::Values(shapes::LanePath::SSE2, shapes::LanePath::AVX2),
                         [](const ::testing::TestParamInfo<shapes::LanePath>& info) {
                           return info.param == shapes::LanePath::AVX2 ? "Avx2" : "Sse2";
                         });

// The CPU's path is the one in use unless a test asks for another: AVX2 wherever it runs, and
// off x86 the four portable lanes alone.
TEST(LanePath, TheCpusPathIsChosenAtStart) {
#if defined(__x86_64__) || defined(__i386__)
  const shapes::LanePath expected =
      __builtin_cpu_supports("avx2") ? shapes::LanePath::AVX2 : shapes::LanePath::SSE2;
#else
  const shapes::LanePath expected = shapes::LanePath::SSE2;
#endif
  EXPECT_EQ(shapes::DetectedLanePath(), expected);
  EXPECT_EQ(shapes::ActiveLanePath(), expected);
  ASSERT_TRUE(shapes::UseLanePath(shapes::LanePath::SSE2));
  EXPECT_EQ(shapes::ActiveLanePath(), shapes::LanePath::SSE2);
  EXPECT_EQ(shapes::UseLanePath(shapes::LanePath::AVX2), expected == shapes::LanePath::AVX2);
  EXPECT_EQ(shapes::ActiveLanePath(), expected);
}

TEST_P(CollideOnEachPath, OverlappingSquaresReportTheFirstCrossingInLoopOrder) {
  Ref<iPoly> a = MakeSquare(100, 100);
  Ref<iPoly> b = MakeSquare(115, 115);
  ASSERT_EQ(a->Collide(*b, 1), 1);
  // A's right edge (edge 2) against B's top edge (edge 1).
  EXPECT_EQ(intersectX, 110.0f);
  EXPECT_EQ(intersectY, 105.0f);
  EXPECT_EQ(hitEdgeA, (std::array<float, 4>{110, 90, 110, 110}));
  EXPECT_EQ(hitEdgeB, (std::array<float, 4>{105, 105, 125, 105}));
}

// Two crossings, (A edge 3, B edge 2) and (A edge 4, B edge 1): this shape's edges form the
// outer loop, so the first one is found, not the one with the lower edge of the other shape.
TEST_P(CollideOnEachPath, ThisShapesEdgesAreTheOuterLoop) {
  Ref<iPoly> a = MakeSquare(100, 100);
  Ref<iPoly> b = MakeSquare(85, 115);
  ASSERT_EQ(a->Collide(*b, 1), 1);
  EXPECT_EQ(intersectX, 95.0f);
  EXPECT_EQ(intersectY, 110.0f);
  EXPECT_EQ(hitEdgeA, (std::array<float, 4>{110, 110, 90, 110}));
  EXPECT_EQ(hitEdgeB, (std::array<float, 4>{95, 105, 95, 125}));
  // Called on b, b's edges lead: its top edge (edge 1) meets a's left edge (edge 4) first.
  ASSERT_EQ(b->Collide(*a, 1), 1);
  EXPECT_EQ(intersectX, 90.0f);
  EXPECT_EQ(intersectY, 105.0f);
  EXPECT_EQ(hitEdgeA, (std::array<float, 4>{75, 105, 95, 105}));
  EXPECT_EQ(hitEdgeB, (std::array<float, 4>{90, 110, 90, 90}));
}

// A five-vertex outline at (100, 100) whose only edge with a length is `edge`, from (x1, y1) to
// (x2, y2): the vertices before it repeat its start, those after it its end.
Ref<iPoly> OutlineWithOneEdge(int32_t edge, float x1, float y1, float x2, float y2,
                              float x = 100.0f, float y = 100.0f) {
  Ref<iPoly> s = iPoly::Create(0, 0);
  for (int32_t k = 0; k < 5; ++k) {
    const bool atStart = k < edge;
    s->AddVertex(atStart ? x1 : x2, atStart ? y1 : y2, 1, -1);
  }
  s->SetPosition(x, y);
  return s;
}

// Each of the sixteen edge pairs of two five-vertex outlines in turn is the one that crosses:
// edge i of the first runs across at height i, edge j of the second down at x = j, and every
// other edge has no length (its vertices repeat an end of the crossing edge), so it is parallel
// to everything. The answer, the point and both edges name pair (i, j): a lane read for the
// wrong pair gives another point.
TEST_P(CollideOnEachPath, EachOfTheSixteenPairsIsFoundInItsOwnPlace) {
  for (int32_t i = 1; i <= 4; ++i) {
    for (int32_t j = 1; j <= 4; ++j) {
      SCOPED_TRACE(::testing::Message() << "pair (" << i << ", " << j << ")");
      const float row = static_cast<float>(i), column = static_cast<float>(j);
      Ref<iPoly> a = OutlineWithOneEdge(i, -10.0f, row, 10.0f, row);
      Ref<iPoly> b = OutlineWithOneEdge(j, column, -10.0f, column, 10.0f);
      ASSERT_EQ(a->Collide(*b, 1), 1);
      EXPECT_EQ(intersectX, 100.0f + column);
      EXPECT_EQ(intersectY, 100.0f + row);
      EXPECT_EQ(hitEdgeA, (std::array<float, 4>{90.0f, 100.0f + row, 110.0f, 100.0f + row}));
      EXPECT_EQ(hitEdgeB, (std::array<float, 4>{100.0f + column, 90.0f, 100.0f + column, 110.0f}));
      // From the other side the roles swap: b's edge j is now the outer loop's.
      ASSERT_EQ(b->Collide(*a, 1), 1);
      EXPECT_EQ(intersectX, 100.0f + column);
      EXPECT_EQ(intersectY, 100.0f + row);
      EXPECT_EQ(hitEdgeA, (std::array<float, 4>{100.0f + column, 90.0f, 100.0f + column, 110.0f}));
    }
  }
}

// Edges that cross at right angles in their middles, one of them so short that the
// determinant is the parallel limit itself, or the float below it: a determinant of exactly the
// limit still counts as crossing, one below it never does, whatever its sign. Placed at the
// origin, so that every figure is exact.
TEST_P(CollideOnEachPath, ADeterminantOfExactlyTheLimitStillCrosses) {
  const float limit = shapes::PARALLEL_LIMIT;
  const float below = std::nextafter(limit, 0.0f);
  struct Case {
    float length;
    int32_t crosses;
  };
  for (const Case& c : {Case{limit, 1}, Case{below, 0}, Case{limit / 2, 0}}) {
    SCOPED_TRACE(::testing::Message() << "length " << c.length);
    Ref<iPoly> shortEdge = OutlineWithOneEdge(2, 0.0f, 0.0f, c.length, 0.0f, 0.0f, 0.0f);
    Ref<iPoly> unitEdge =
        OutlineWithOneEdge(3, c.length / 2, -0.5f, c.length / 2, 0.5f, 0.0f, 0.0f);
    shortEdge->radius = unitEdge->radius = INF;
    EXPECT_EQ(shortEdge->Collide(*unitEdge, 0), c.crosses);
    EXPECT_EQ(unitEdge->Collide(*shortEdge, 0), c.crosses);
  }
}

TEST_P(CollideOnEachPath, WithoutRecordEdgesTheEdgeArraysStay) {
  Ref<iPoly> a = MakeSquare(100, 100);
  Ref<iPoly> b = MakeSquare(115, 115);
  ASSERT_EQ(a->Collide(*b, 0), 1);
  EXPECT_EQ(intersectX, 110.0f);
  EXPECT_EQ(hitEdgeA, UNTOUCHED);
  EXPECT_EQ(hitEdgeB, UNTOUCHED);
}

TEST_P(CollideOnEachPath, ShapesThatDoNotProperlyCross) {
  struct Case {
    const char* name;
    float ax, ay, ahalf, bx, by, bhalf;
  };
  const Case cases[] = {
      {"identical squares", 100, 100, 10, 100, 100, 10},
      {"same y, half a side apart: edges collinear or meeting at vertices", 100, 100, 10, 110, 100,
       10},
      {"small square inside a big one", 100, 100, 30, 103, 98, 5},
      {"big square around a small one", 100, 100, 5, 100, 100, 30},
      {"far apart", 100, 100, 10, 300, 100, 10},
      {"corners touching", 100, 100, 10, 120, 120, 10},
  };
  for (const Case& c : cases) {
    Ref<iPoly> a = MakeSquare(c.ax, c.ay, c.ahalf);
    Ref<iPoly> b = MakeSquare(c.bx, c.by, c.bhalf);
    EXPECT_EQ(a->Collide(*b, 1), 0) << c.name;
    EXPECT_EQ(b->Collide(*a, 1), 0) << c.name;
  }
  EXPECT_EQ(intersectX, -1.0f);
  EXPECT_EQ(hitEdgeA, UNTOUCHED);
}

TEST_F(CollideTest, AShapeAgainstItselfIsNoHitAndDoesNoWork) {
  Ref<iPoly> a = MakeSquare(100, 100);
  EXPECT_EQ(a->Collide(*a, 1), 0);
  EXPECT_EQ(a->radius, 0.0f) << "not even the circle test ran";
  // A copy in the same place is another object, and still no hit.
  Ref<iPoly> copy = a->Duplicate();
  EXPECT_EQ(a->Collide(*copy, 1), 0);
  EXPECT_GT(a->radius, 0.0f);
}

// The circle test gates the edges: these squares' edges cross, but with radii set by hand
// the circles only touch (squared distance equal to the squared radius sum) or just overlap.
TEST_P(CollideOnEachPath, CirclesThatOnlyTouchSkipTheEdgeTests) {
  Ref<iPoly> a = MakeSquare(100, 100);
  Ref<iPoly> b = MakeSquare(103, 104);  // distance 5
  a->radius = 2.0f;
  b->radius = 3.0f;
  EXPECT_EQ(a->CircleOverlap(*b), 0.0f);
  EXPECT_EQ(a->Collide(*b, 1), 0);
  EXPECT_EQ(hitEdgeA, UNTOUCHED);
  b->radius = 3.001f;
  EXPECT_EQ(a->CircleOverlap(*b), 1.0f);
  EXPECT_EQ(a->Collide(*b, 1), 1);
}

TEST_F(CollideTest, CircleOverlapComputesMissingRadiiOnly) {
  const float squareRadius = static_cast<float>(std::sqrt(200.0) + 1.0);
  Ref<iPoly> a = MakeSquare(100, 100);
  Ref<iPoly> b = MakeSquare(500, 100);
  EXPECT_EQ(a->CircleOverlap(*b), 0.0f);
  EXPECT_EQ(a->radius, squareRadius);
  EXPECT_EQ(b->radius, squareRadius);

  Ref<iPoly> c = MakeSquare(100, 100);
  c->radius = 400.0f;  // already computed: kept, even if larger than needed
  Ref<iPoly> d = MakeSquare(500, 100);
  EXPECT_EQ(c->CircleOverlap(*d), 1.0f);
  EXPECT_EQ(c->radius, 400.0f);
  EXPECT_EQ(d->radius, squareRadius);
}

// B's top edge (edge 1) is a gap; the probe is a two-vertex shape crossing only that edge.
TEST_F(CollideTest, GapsCountForCollideLineButNotForCollide) {
  Ref<iPoly> b = MakeSquare(100, 100);
  b->visible[1] = 0.0f;
  Ref<iPoly> probe = MakeOutline({{100, 85}, {100, 95}});
  EXPECT_EQ(probe->Collide(*b, 0), 0);
  EXPECT_EQ(b->Collide(*probe, 0), 0);
  EXPECT_EQ(b->CollideLine(100, 85, 100, 95), 1);
  EXPECT_EQ(intersectX, 100.0f);
  EXPECT_EQ(intersectY, 90.0f);

  // Entry 0 belongs to no edge here.
  Ref<iPoly> c = MakeSquare(100, 100);
  c->visible[0] = 0.0f;
  EXPECT_EQ(probe->Collide(*c, 0), 1);

  // With a collision outline the drawn outline's flags no longer matter.
  for (int k = 0; k < 5; ++k) b->AddCollisionVertex(b->vx[k], b->vy[k]);
  EXPECT_EQ(probe->Collide(*b, 0), 1);
  EXPECT_EQ(b->Collide(*probe, 0), 1);
}

TEST_F(CollideTest, AnOpenOutlineHasNoClosingEdge) {
  Ref<iPoly> open = MakeOutline({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}});
  open->SetPosition(100, 100);
  EXPECT_EQ(open->CollideLine(85, 100, 95, 100), 0) << "only the missing left side is crossed";
  EXPECT_EQ(open->CollideLine(105, 100, 115, 100), 1);
  Ref<iPoly> probe = MakeOutline({{85, 100}, {95, 100}});
  EXPECT_EQ(open->Collide(*probe, 0), 0);
}

TEST_F(CollideTest, OutlinesWithoutEdgesNeverCollide) {
  Ref<iPoly> square = MakeSquare(100, 100);
  for (int vertices : {0, 1}) {
    Ref<iPoly> s = iPoly::Create(0, 0);
    if (vertices == 1) s->AddVertex(0, 0, 1, -1);
    s->SetPosition(100, 100);
    s->radius = 50.0f;
    EXPECT_EQ(s->Collide(*square, 1), 0) << vertices;
    EXPECT_EQ(square->Collide(*s, 1), 0) << vertices;
    EXPECT_EQ(s->CollideLine(0, 100, 200, 100), 0) << vertices;
  }
  EXPECT_EQ(hitEdgeA, UNTOUCHED);
}

// The collision outline, when there is one, replaces the drawn outline for each shape on
// its own: here a drawn square of side 20 carries a collision square of side 4.
TEST_P(CollideOnEachPath, EachShapeUsesItsOwnActiveOutline) {
  Ref<iPoly> a = MakeSquare(100, 100);
  const float small[5][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}, {-2, -2}};
  for (const auto& v : small) a->AddCollisionVertex(v[0], v[1]);
  Ref<iPoly> touchesDrawnOnly = MakeSquare(118, 100);
  Ref<iPoly> touchesCollision = MakeSquare(111, 100);
  EXPECT_EQ(a->Collide(*touchesDrawnOnly, 0), 0);
  EXPECT_EQ(touchesDrawnOnly->Collide(*a, 0), 0);
  EXPECT_EQ(a->Collide(*touchesCollision, 1), 1);
  EXPECT_EQ(hitEdgeA, (std::array<float, 4>{98, 98, 102, 98}));
  EXPECT_EQ(a->CollideLine(110, 90, 110, 110), 0);
  EXPECT_EQ(a->CollideLine(101, 90, 101, 110), 1);
}

TEST_F(CollideTest, CollideLineHasNoCircleTest) {
  Ref<iPoly> s = MakeSquare(100, 100);
  s->radius = 0.5f;  // far too small: a circle test would reject the line
  EXPECT_EQ(s->CollideLine(80, 95, 120, 95), 1);
  EXPECT_EQ(intersectX, 110.0f);
  EXPECT_EQ(intersectY, 95.0f);
  EXPECT_EQ(s->radius, 0.5f);
}

TEST_P(CollideOnEachPath, NonFinitePlacementsNeverCollide) {
  for (float bad : {NOT_A_NUMBER, INF, -INF}) {
    SCOPED_TRACE(::testing::Message() << bad);
    Ref<iPoly> square = MakeSquare(100, 100);
    Ref<iPoly> placed = MakeSquare(bad, 100);
    EXPECT_EQ(square->Collide(*placed, 1), 0);
    EXPECT_EQ(placed->Collide(*square, 1), 0);
    EXPECT_EQ(placed->CollideLine(0, 100, 200, 100), 0);
    EXPECT_EQ(square->CollideLine(bad, 100, 200, 100), 0);

    // A bad vertex makes its two edges unable to cross anything; the bent square's other
    // two edges only touch the square.
    Ref<iPoly> bent = MakeSquare(105, 100);
    bent->vx[2] = bad;
    EXPECT_EQ(bent->CircleOverlap(*square), 1.0f);
    EXPECT_EQ(bent->Collide(*square, 1), 0);
    EXPECT_EQ(square->Collide(*bent, 1), 0);
  }
  EXPECT_EQ(intersectX, -1.0f);
  EXPECT_EQ(hitEdgeA, UNTOUCHED);
}

// A count of five over arrays cut to four by hand: the outline ends where the arrays end, four
// vertices without the closing edge, and nothing past them is read. The probe crosses only
// the closing (left) edge of the square.
TEST_P(CollideOnEachPath, FiveVerticesOverArraysCutShortUseOnlyWhatTheArraysHold) {
  const char* names[] = {"vx", "vy", "visible", "cvx", "cvy"};
  for (int cut = 0; cut < 5; ++cut) {
    SCOPED_TRACE(names[cut]);
    Ref<iPoly> square = MakeSquare(100, 100);
    if (cut >= 3) {
      for (int k = 0; k < 5; ++k) square->AddCollisionVertex(square->vx[k], square->vy[k]);
    }
    Ref<iPoly> probe = MakeSquare(90, 100, 3);
    EXPECT_EQ(square->Collide(*probe, 0), 1) << "whole, the closing edge is crossed";
    std::vector<float>* arrays[] = {&square->vx, &square->vy, &square->visible, &square->cvx,
                                    &square->cvy};
    arrays[cut]->resize(4);
    arrays[cut]->shrink_to_fit();
    EXPECT_EQ(square->Collide(*probe, 0), 0);
    EXPECT_EQ(probe->Collide(*square, 0), 0);
  }
}

// ---- Property: Collide agrees with a separating-axis test on the demo's squares ----

struct World {
  std::array<double, 4> x, y;  // the four corners in order
};

World Corners(const iPoly& s) {
  World w;
  for (int k = 0; k < 4; ++k) {
    w.x[k] = static_cast<double>(s.vx[k]) + s.x;
    w.y[k] = static_cast<double>(s.vy[k]) + s.y;
  }
  return w;
}

// The smallest overlap of the two squares' projections over the four edge normals: positive
// when they overlap (the penetration depth), negative when an axis separates them.
double SeparatingAxisOverlap(const World& a, const World& b) {
  double least = std::numeric_limits<double>::infinity();
  for (const World* owner : {&a, &b}) {
    for (int k = 0; k < 2; ++k) {
      double nx = -(owner->y[k + 1] - owner->y[k]);
      double ny = owner->x[k + 1] - owner->x[k];
      const double length = std::hypot(nx, ny);
      nx /= length;
      ny /= length;
      double aMin = INFINITY, aMax = -INFINITY, bMin = INFINITY, bMax = -INFINITY;
      for (int v = 0; v < 4; ++v) {
        const double pa = a.x[v] * nx + a.y[v] * ny;
        const double pb = b.x[v] * nx + b.y[v] * ny;
        aMin = std::min(aMin, pa);
        aMax = std::max(aMax, pa);
        bMin = std::min(bMin, pb);
        bMax = std::max(bMax, pb);
      }
      least = std::min(least, std::min(aMax, bMax) - std::max(aMin, bMin));
    }
  }
  return least;
}

TEST_P(CollideOnEachPath, AgreesWithSeparatingAxesOnRandomSquarePairs) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> angle(0.0f, 360.0f);
  std::uniform_real_distribution<float> offset(-35.0f, 35.0f);
  // Squares of one size cannot contain each other, so overlap means crossing edges; pairs
  // within this distance of touching are left out, where float rounding may decide.
  constexpr double TOUCHING = 1e-3;
  int hits = 0, misses = 0, skipped = 0;
  for (int n = 0; n < 20000; ++n) {
    Ref<iPoly> a = MakeSquare(500, 400);
    Ref<iPoly> b = MakeSquare(500 + offset(random), 400 + offset(random));
    a->SetRotation(angle(random));
    b->SetRotation(angle(random));
    const double overlap = SeparatingAxisOverlap(Corners(*a), Corners(*b));
    if (std::fabs(overlap) < TOUCHING) {
      ++skipped;
      continue;
    }
    const int expected = overlap > 0 ? 1 : 0;
    ASSERT_EQ(a->Collide(*b, 0), expected)
        << "pair " << n << ": b at (" << b->x << ", " << b->y << "), angles " << a->angle << " and "
        << b->angle << ", overlap " << overlap;
    ASSERT_EQ(b->Collide(*a, 0), expected) << "pair " << n << " reversed";
    (expected ? hits : misses) += 1;
  }
  EXPECT_GT(hits, 2000);
  EXPECT_GT(misses, 2000);
  EXPECT_LT(skipped, 20);
}

}  // namespace

// The pair loop as plainly written: every edge of this shape against every edge of the other,
// the world vertices summed afresh for each pair and the crossing decided by the formula of
// Intersect, stopping at the first crossing. Collide lays the other's edges out once and tests
// four of them at a time; it must decide every pair alike and stop at the same one.
namespace plain {

struct Result {
  int32_t hit;
  float x, y;
  std::array<float, 4> edgeA, edgeB;
};

bool Exists(const std::vector<float>* flags, int32_t edge) {
  return flags == nullptr || (*flags)[edge] != 0.0f;
}

Result Collide(iPoly& self, iPoly& other) {
  Result r{0, -1.0f, -1.0f, UNTOUCHED, UNTOUCHED};
  if (&self == &other || self.CircleOverlap(other) == 0.0f) return r;
  const bool selfCollision = self.ccount != 0, otherCollision = other.ccount != 0;
  const std::vector<float>& ax = selfCollision ? self.cvx : self.vx;
  const std::vector<float>& ay = selfCollision ? self.cvy : self.vy;
  const std::vector<float>* af = selfCollision ? nullptr : &self.visible;
  const int32_t an = selfCollision ? self.ccount : self.count;
  const std::vector<float>& bx = otherCollision ? other.cvx : other.vx;
  const std::vector<float>& by = otherCollision ? other.cvy : other.vy;
  const std::vector<float>* bf = otherCollision ? nullptr : &other.visible;
  const int32_t bn = otherCollision ? other.ccount : other.count;
  for (int32_t i = 1; i < an; ++i) {
    if (!Exists(af, i)) continue;
    const float x1 = ax[i - 1] + self.x, y1 = ay[i - 1] + self.y;
    const float x2 = ax[i] + self.x, y2 = ay[i] + self.y;
    for (int32_t j = 1; j < bn; ++j) {
      if (!Exists(bf, j)) continue;
      const float x3 = bx[j - 1] + other.x, y3 = by[j - 1] + other.y;
      const float x4 = bx[j] + other.x, y4 = by[j] + other.y;
      const float d = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
      if (!(std::fabs(d) >= 1e-5f)) continue;
      const float ua = ((x3 - x1) * (y4 - y3) - (y3 - y1) * (x4 - x3)) / d;
      if (!(ua > 0.0f && ua < 1.0f)) continue;
      const float ub = ((x3 - x1) * (y2 - y1) - (y3 - y1) * (x2 - x1)) / d;
      if (!(ub > 0.0f && ub < 1.0f)) continue;
      return {1, x1 + ua * (x2 - x1), y1 + ua * (y2 - y1), {x1, y1, x2, y2}, {x3, y3, x4, y4}};
    }
  }
  return r;
}

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace plain

// a.Collide(b, 1) against the plain pair loop, bit for bit: the answer, and on a crossing the
// point and both edges. `crossed` receives whether they cross.
::testing::AssertionResult CollidesLikeThePlainLoop(iPoly& a, iPoly& b, bool* crossed) {
  const plain::Result expected = plain::Collide(a, b);
  intersectX = intersectY = -1.0f;
  hitEdgeA = hitEdgeB = UNTOUCHED;
  const int32_t hit = a.Collide(b, 1);
  *crossed = expected.hit != 0;
  if (hit != expected.hit) {
    return ::testing::AssertionFailure() << "answer " << hit << ", plain loop " << expected.hit;
  }
  if (!*crossed) return ::testing::AssertionSuccess();
  bool same = plain::Bits(intersectX) == plain::Bits(expected.x) &&
              plain::Bits(intersectY) == plain::Bits(expected.y);
  for (int k = 0; k < 4; ++k) {
    same = same && plain::Bits(hitEdgeA[k]) == plain::Bits(expected.edgeA[k]) &&
           plain::Bits(hitEdgeB[k]) == plain::Bits(expected.edgeB[k]);
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "crossing (" << intersectX << ", " << intersectY << "), plain loop (" << expected.x
         << ", " << expected.y << "), or the edges differ";
}

// Random outlines of every length up to past the 16 edges Collide lays out, with gaps, both
// kinds of outline, near-parallel and touching edges, shared vertices, and now and then an
// infinity or a NaN in a vertex: Collide's answer, crossing point and edges equal the plain
// loop's bit for bit.
TEST_P(CollideOnEachPath, DecidesEveryPairLikeThePlainPairLoop) {
  std::mt19937 random(7301);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  const float specials[] = {INF, -INF, NOT_A_NUMBER, 0.0f, 1e-30f, 3e38f};
  auto vertex = [&](float spread) {
    const int roll = pick(random);
    if (roll < 2) return specials[pick(random) % 6];
    // Coarse values now and then, so that vertices coincide and edges run parallel.
    if (roll < 30) return std::round(unit(random) * 4.0f) * spread / 4.0f;
    return unit(random) * spread;
  };
  auto shape = [&](float x, float y) {
    const int n = 1 + pick(random) % 20;
    const bool collision = pick(random) < 25;
    Ref<iPoly> s = iPoly::Create(collision ? 0 : n, collision ? n : 0);
    for (int k = 0; k < n; ++k) {
      const float px = vertex(12.0f), py = vertex(12.0f);
      if (collision) {
        s->AddCollisionVertex(px, py);
      } else {
        s->AddVertex(px, py, pick(random) < 15 ? 0 : 1, -1);
      }
    }
    s->SetPosition(x, y);
    return s;
  };
  int hits = 0;
  for (int round = 0; round < 20000; ++round) {
    Ref<iPoly> a = shape(100.0f, 100.0f);
    Ref<iPoly> b = shape(100.0f + vertex(10.0f), 100.0f + vertex(10.0f));
    bool crossed = false;
    ASSERT_TRUE(CollidesLikeThePlainLoop(*a, *b, &crossed)) << "round " << round;
    // Either shape may ask: the collision pass tests each pair from one side only.
    ASSERT_EQ(b->Collide(*a, 0), crossed ? 1 : 0) << "round " << round;
    if (crossed) ++hits;
  }
  EXPECT_GT(hits, 2000) << "too few crossings to compare";
}

// Collide turns the other outline's flags into gaps four at a time where four edges remain and
// one at a time after them. Flags written by hand, not only AddVertex's 0 and 1: -0 is a gap
// like 0, a NaN or any other value an edge. Outlines of 2 to 13 vertices put the flags on both
// sides of a group's end; every answer equals the plain loop's bit for bit.
TEST_P(CollideOnEachPath, HandWrittenFlagsMakeTheSameGapsInEveryGroup) {
  std::mt19937 random(9107);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  const float flagValues[] = {0.0f, -0.0f, NOT_A_NUMBER, 1.0f, 0.5f, -1.0f, INF};
  auto shape = [&](float x, float y) {
    const int n = 2 + pick(random) % 12;
    Ref<iPoly> s = iPoly::Create(n, 0);
    for (int k = 0; k < n; ++k) s->AddVertex(unit(random) * 12.0f, unit(random) * 12.0f, 1, -1);
    for (float& flag : s->visible) flag = flagValues[pick(random) % 7];
    s->SetPosition(x, y);
    return s;
  };
  int hits = 0;
  for (int round = 0; round < 20000; ++round) {
    Ref<iPoly> a = shape(50.0f, 50.0f);
    Ref<iPoly> b = shape(50.0f + unit(random) * 10.0f, 50.0f + unit(random) * 10.0f);
    bool crossed = false;
    ASSERT_TRUE(CollidesLikeThePlainLoop(*a, *b, &crossed)) << "round " << round;
    if (crossed) ++hits;
  }
  EXPECT_GT(hits, 2000) << "too few crossings to compare";
}

// Two outlines of five vertices each, the demo's shape, take a path of their own that decides
// all sixteen edge pairs at once. Squares of any size and turn, some turned a hair from each
// other (edges nearly parallel) or so small that crossing edges fall below the parallel limit;
// squares on a coarse grid, so that edges coincide, run along each other or meet at corners;
// open outlines of five arbitrary vertices; gaps in either
// outline (0, -0 and other flags written by hand) and collision outlines; huge offsets and
// placements, infinities and NaNs, with radii forced open so that the edges are reached: the
// answer, the crossing point and the edges equal the plain loop's bit for bit, for either shape
// first and whether the edges are asked for or not.
TEST_P(CollideOnEachPath, FiveVertexOutlinesDecideLikeThePlainPairLoop) {
  std::mt19937 random(5501);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  const float flagValues[] = {0.0f, -0.0f, NOT_A_NUMBER, 1.0f, 0.5f, -1.0f, INF};
  const float specials[] = {NOT_A_NUMBER, INF, -INF, 3e38f, -3e38f, 1e-30f};
  const float bases[] = {100.0f, 100.0f, 100.0f, 100.0f, 1e6f, 16777216.0f, 3e38f, -3e38f};
  enum class Kind { TURNED, GRID, OPEN };

  auto shape = [&](Kind kind, float size, float x, float y, float angle) {
    const bool collision = pick(random) < 20;
    Ref<iPoly> s = iPoly::Create(0, 0);
    auto add = [&](float px, float py) {
      if (pick(random) < 3) px = specials[pick(random) % 6];
      if (pick(random) < 3) py = specials[pick(random) % 6];
      if (collision) {
        s->AddCollisionVertex(px, py);
      } else {
        s->AddVertex(px, py, 1, -1);
      }
    };
    if (kind == Kind::OPEN) {
      for (int k = 0; k < 5; ++k) add(unit(random) * 15.0f, unit(random) * 15.0f);
    } else {
      const float half = kind == Kind::GRID ? 5.0f * (1 + pick(random) % 2)
                                            : size * (2.0f + 13.0f * (unit(random) + 1.0f) / 2.0f);
      const float corners[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
      for (const auto& c : corners) add(c[0] * half, c[1] * half);
    }
    if (kind == Kind::TURNED) s->SetRotation(angle);
    if (!collision && pick(random) < 40) {
      for (float& flag : s->visible) flag = flagValues[pick(random) % 7];
    }
    s->SetPosition(x, y);
    if (pick(random) < 30) s->radius = INF;
    return s;
  };

  int hits = 0, misses = 0;
  for (int round = 0; round < 40000; ++round) {
    const Kind kind = static_cast<Kind>(pick(random) % 3);
    const float base = bases[pick(random) % 8];
    const float angle = unit(random) * 360.0f;
    const float turns[] = {unit(random) * 360.0f, 0.0f, 90.0f, 1e-4f};
    // Edges of a thousandth or two: two of them crossing at a wide angle still have a
    // determinant below the parallel limit.
    const float size = kind == Kind::TURNED && pick(random) < 15 ? 1e-4f : 1.0f;
    float offsetX = unit(random) * 25.0f * size, offsetY = unit(random) * 25.0f * size;
    if (kind == Kind::GRID) {
      offsetX = 5.0f * std::round(offsetX / 5.0f);
      offsetY = 5.0f * std::round(offsetY / 5.0f);
    }
    Ref<iPoly> a = shape(kind, size, base, base, angle);
    Ref<iPoly> b =
        shape(kind, size, base + offsetX, base + offsetY, angle + turns[pick(random) % 4]);
    // Either shape may ask, with the same answer: the collision pass tests each pair from one
    // side only.
    ASSERT_EQ(plain::Collide(*a, *b).hit, plain::Collide(*b, *a).hit) << "round " << round;
    for (iPoly* first : {a.get(), b.get()}) {
      iPoly& second = first == a.get() ? *b : *a;
      for (int32_t record : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "round " << round << ", record " << record);
        const plain::Result expected = plain::Collide(*first, second);
        intersectX = intersectY = -1.0f;
        hitEdgeA = hitEdgeB = UNTOUCHED;
        ASSERT_EQ(first->Collide(second, record), expected.hit);
        if (expected.hit == 0) {
          EXPECT_EQ(intersectX, -1.0f);
          EXPECT_EQ(hitEdgeA, UNTOUCHED);
          misses += first->CircleOverlap(second) == 1.0f;
          continue;
        }
        ++hits;
        ASSERT_EQ(plain::Bits(intersectX), plain::Bits(expected.x));
        ASSERT_EQ(plain::Bits(intersectY), plain::Bits(expected.y));
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(plain::Bits(hitEdgeA[k]), plain::Bits(record ? expected.edgeA[k] : -7.0f));
          ASSERT_EQ(plain::Bits(hitEdgeB[k]), plain::Bits(record ? expected.edgeB[k] : -7.0f));
        }
      }
    }
  }
  // Edge tests that crossed and edge tests that did not, both in numbers.
  EXPECT_GT(hits, 20000);
  EXPECT_GT(misses, 20000);
}
