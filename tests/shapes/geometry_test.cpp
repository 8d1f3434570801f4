// Directions, distances, the proper crossing of segments, and how far a shape reaches across
// a line.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "shapes/bit_cast.h"
#include "shapes/ipoly.h"
#include "tests/shapes/shape_support.h"

using namespace polyglow;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
const float NON_FINITE[] = {NOT_A_NUMBER, INF, -INF};

TEST(GetAngle2D, EqualsTheTruncatedRemainderOfTheTurnedAngle) {
  // The reduction to [0, 360) is written without fmod; it must agree with fmod(a + 360, 360)
  // bit for bit for every direction, both axes' signs and zeros included.
  uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / 4096.0f;
  };
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 3e38f, -3e38f};
  std::vector<std::pair<float, float>> deltas;
  for (float dx : specials)
    for (float dy : specials) deltas.emplace_back(dx, dy);
  for (int n = 0; n < 200000; ++n) deltas.emplace_back(next(), next());
  for (const auto& [dx, dy] : deltas) {
    const double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) *
                     (180.0 / 3.14159265358979323846);
    const float expected = static_cast<float>(std::fmod(a + 360.0, 360.0));
    const float got = iPoly::GetAngle2D(0, 0, dx, dy);
    ASSERT_EQ(shapes::BitCast<uint32_t>(got), shapes::BitCast<uint32_t>(expected))
        << "dx " << dx << " dy " << dy;
  }
}

TEST(GetAngle2D, DirectionsInDegreesFromZeroTo360) {
  struct Case {
    float x1, y1, x2, y2, degrees;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 0.0f},       {0, 0, 0, 1, 90.0f},     {0, 0, -1, 0, 180.0f},
      {0, 0, 0, -1, 270.0f},    {5, 5, 5, 5, 0.0f},      {0, 0, 1, 1, 45.0f},
      {0, 0, 1, -1, 315.0f},    {10, 20, 7, 17, 225.0f}, {-3, 4, -3, 4, 0.0f},
      {0, 0, 1, -1e-30f, 0.0f},  // a tiny negative angle: 360 - tiny is 360 in double
  };
  for (const Case& c : cases) {
    const float a = iPoly::GetAngle2D(c.x1, c.y1, c.x2, c.y2);
    EXPECT_FLOAT_EQ(a, c.degrees) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    EXPECT_GE(a, 0.0f);
  }
  // Slightly below the +x axis the result is just under 360, never negative.
  const float nearlyFull = iPoly::GetAngle2D(0, 0, 1000, -0.001f);
  EXPECT_GT(nearlyFull, 359.99f);
  EXPECT_LT(nearlyFull, 360.0f);
}

TEST(GetDistance2D, Lengths) {
  EXPECT_EQ(iPoly::GetDistance2D(0, 0, 3, 4), 5.0f);
  EXPECT_EQ(iPoly::GetDistance2D(3, 4, 0, 0), 5.0f);
  EXPECT_EQ(iPoly::GetDistance2D(-2, 7, -2, 7), 0.0f);
  EXPECT_EQ(iPoly::GetDistance2D(1, 1, 13, 6), 13.0f);
}

TEST(DistanceToLineSegment, IsTheSquaredDistanceToTheNearestPoint) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2, px, py, squared;
  };
  const Case cases[] = {
      {"nearest point inside", 0, 0, 10, 0, 5, 5, 25},
      {"beyond the second end", 0, 0, 10, 0, 15, 0, 25},
      {"before the first end", 0, 0, 10, 0, -3, 4, 25},
      {"zero-length segment", 1, 1, 1, 1, 4, 5, 25},
      {"on the segment", 0, 0, 10, 10, 3, 3, 0},
      {"at an end", 0, 0, 10, 0, 10, 0, 0},
      {"sloped segment", 0, 0, 10, 10, 10, 0, 50},
      {"reversed segment", 10, 0, 0, 0, -3, 4, 25},
      {"not-a-number end: the first endpoint", 0, 0, std::nan(""), 0, 3, 4, 25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iPoly::DistanceToLineSegment(c.x1, c.y1, c.x2, c.y2, c.px, c.py), c.squared)
        << c.name;
  }
}

class IntersectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    intersectX = -1.0f;
    intersectY = -2.0f;
  }
};

TEST_F(IntersectTest, CrossingVersusTouchingParallelAndCollinear) {
  struct Case {
    const char* name;
    float x1, y1, x2, y2, x3, y3, x4, y4;
    int crosses;
    float ix, iy;
  };
  const Case cases[] = {
      {"diagonals cross", 0, 0, 10, 10, 0, 10, 10, 0, 1, 5, 5},
      {"crossing off centre", 0, 0, 10, 0, 2, -1, 2, 3, 1, 2, 0},
      {"endpoint of B on A", 0, 0, 10, 0, 5, 0, 5, 10, 0, 0, 0},
      {"endpoint of A on B", 5, 0, 5, 10, 0, 0, 10, 0, 0, 0, 0},
      {"shared endpoint", 0, 0, 10, 0, 10, 0, 10, 10, 0, 0, 0},
      {"parallel", 0, 0, 10, 0, 0, 1, 10, 1, 0, 0, 0},
      {"collinear overlapping", 0, 0, 10, 0, 5, 0, 15, 0, 0, 0, 0},
      {"identical", 0, 0, 10, 10, 0, 0, 10, 10, 0, 0, 0},
      {"lines cross beyond A", 0, 0, 10, 0, 12, -1, 12, 1, 0, 0, 0},
      {"lines cross beyond B", 0, 0, 10, 0, 5, 1, 5, 3, 0, 0, 0},
      {"zero-length A", 3, 3, 3, 3, 0, 0, 10, 10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    intersectX = -1.0f;
    intersectY = -2.0f;
    EXPECT_EQ(iPoly::Intersect(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4), c.crosses);
    EXPECT_EQ(intersectX, c.crosses ? c.ix : -1.0f);
    EXPECT_EQ(intersectY, c.crosses ? c.iy : -2.0f);
  }
}

// The point is x1 + ua * (x2 - x1), in float; measured along B the same crossing rounds to
// different floats in both coordinates.
TEST_F(IntersectTest, TheCrossingPointIsTakenOnSegmentA) {
  ASSERT_EQ(iPoly::Intersect(4, 49, 32, 10, 26, 18, 39, 12), 1);
  EXPECT_EQ(intersectX, 26.383482f);
  EXPECT_EQ(intersectY, 17.8230076f);
  ASSERT_EQ(iPoly::Intersect(26, 18, 39, 12, 4, 49, 32, 10), 1);
  EXPECT_EQ(intersectX, 26.3834801f);
  EXPECT_EQ(intersectY, 17.8230095f);
}

TEST_F(IntersectTest, AFailedCallKeepsTheLastCrossing) {
  ASSERT_EQ(iPoly::Intersect(0, 0, 10, 10, 0, 10, 10, 0), 1);
  const float failing[][8] = {
      {0, 0, 10, 0, 0, 1, 10, 1},               // parallel
      {0, 0, 10, 0, 5, 0, 5, 10},               // touching
      {0, 0, 10, 0, 20, -1, 20, 1},             // ua out of range
      {0, 0, 10, 0, 5, 1, 5, 3},                // ub out of range
      {NOT_A_NUMBER, 0, 10, 10, 0, 10, 10, 0},  // not a number
  };
  for (const auto& s : failing) {
    EXPECT_EQ(iPoly::Intersect(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), 0);
    EXPECT_EQ(intersectX, 5.0f);
    EXPECT_EQ(intersectY, 5.0f);
  }
}

// A is (0, 0)-(1, 0) and B a vertical segment at x = 0.5 of height h, so D = h exactly.
TEST_F(IntersectTest, ADeterminantExactlyAtTheLimitStillCrosses) {
  const float limit = 1e-5f;
  const float below = std::nextafter(limit, 0.0f);
  struct Case {
    float height;
    int crosses;
  };
  for (const Case c : {Case{limit, 1}, Case{-limit, 1}, Case{below, 0}, Case{-below, 0}}) {
    const float half = c.height / 2;
    EXPECT_EQ(iPoly::Intersect(0, 0, 1, 0, 0.5f, -half, 0.5f, half), c.crosses) << c.height;
  }
  EXPECT_EQ(intersectX, 0.5f);
}

// The determinant's products are float products: here the exact determinant is 1 (and the
// exact ua and ub are both 0.5), but 4097 * 4097 rounds to 4096 * 4098 in float, so the two
// segments count as parallel.
TEST_F(IntersectTest, TheDeterminantIsComputedInFloat) {
  EXPECT_EQ(iPoly::Intersect(0, 0, 4097, 4096, -0.5f, -0.5f, 4097.5f, 4096.5f), 0);
  EXPECT_EQ(intersectX, -1.0f);
}

TEST_F(IntersectTest, NonFiniteCoordinatesNeverCross) {
  const float crossing[8] = {0, 0, 10, 10, 0, 10, 10, 0};
  for (float bad : NON_FINITE) {
    for (int k = 0; k < 8; ++k) {
      float s[8];
      std::copy(std::begin(crossing), std::end(crossing), s);
      s[k] = bad;
      EXPECT_EQ(iPoly::Intersect(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), 0)
          << "argument " << k << " = " << bad;
      EXPECT_EQ(intersectX, -1.0f);
    }
  }
}

// OtherSide: 0 on the reference point's side or on the line, else the squared distance to
// the segment. The slope passed is garbage on purpose: the side test does not need it.
TEST(OtherSide, SideAndSquaredDistance) {
  struct Case {
    const char* name;
    float x1, y1, x2, y2, px, py, refX, refY, result;
  };
  const Case cases[] = {
      {"horizontal, beyond", 0, 0, 10, 0, 5, 5, 5, -5, 25},
      {"horizontal, reference side", 0, 0, 10, 0, 5, -3, 5, -5, 0},
      {"horizontal, on the line", 0, 0, 10, 0, 5, 0, 5, -5, 0},
      {"horizontal, beyond past the end", 0, 0, 10, 0, 15, 5, 5, -5, 50},
      {"horizontal, reversed ends", 10, 0, 0, 0, 5, 5, 5, -5, 25},
      {"horizontal, line on the far side of the end", 0, 0, 10, 0, 30, 1, 5, -5, 401},
      {"sloped, beyond", 0, 0, 10, 10, 10, 0, 0, 10, 50},
      {"sloped, reference side", 0, 0, 10, 10, 1, 9, 0, 10, 0},
      {"sloped, reversed ends", 10, 10, 0, 0, 10, 0, 0, 10, 50},
      {"reference on the line", 0, 0, 10, 10, 10, 0, 5, 5, 0},
      {"vertical, beyond", 0, 0, 0, 10, 3, 4, -5, 5, 9},
      {"vertical, reference side", 0, 0, 0, 10, -3, 4, -5, 5, 0},
      {"vertical, on the line", 0, 0, 0, 10, 0, 4, -5, 5, 0},
      {"vertical, beyond past the end", 0, 10, 0, 0, 4, 13, -5, 5, 25},
      {"vertical, reference on the line", 0, 0, 0, 10, 3, 4, 0, 50, 0},
  };
  for (const Case& c : cases) {
    const float slope = (c.y2 - c.y1) / (c.x2 - c.x1);
    for (float givenSlope : {slope, NOT_A_NUMBER, 0.0f}) {
      EXPECT_FLOAT_EQ(
          iPoly::OtherSide(c.x1, c.y1, c.x2, c.y2, givenSlope, c.px, c.py, c.refX, c.refY),
          c.result)
          << c.name;
    }
  }
  // A steep line: the point is 3 - 0.0005 pixels to its right, the reference to its left.
  EXPECT_NEAR(iPoly::OtherSide(0, 0, 1e-3f, 1000, 1e6f, 3, 500, -5, 5), 2.9995 * 2.9995, 1e-4);
  EXPECT_EQ(iPoly::OtherSide(0, 0, 1e-3f, 1000, 1e6f, -3, 500, -5, 5), 0.0f);
}

TEST(OtherSide, NotANumberIsOnNoSide) {
  // Non-vertical line: a NaN in any coordinate of the line, the point or the reference.
  const float sloped[8] = {0, 0, 10, 10, 10, 0, 0, 10};
  // Vertical line: a NaN in any x (the sides come from x alone there).
  const float vertical[8] = {0, 0, 0, 10, 3, 4, -5, 5};
  const int verticalXs[] = {0, 2, 4, 6};
  for (int k = 0; k < 8; ++k) {
    float s[8];
    std::copy(std::begin(sloped), std::end(sloped), s);
    s[k] = NOT_A_NUMBER;
    EXPECT_EQ(iPoly::OtherSide(s[0], s[1], s[2], s[3], 1.0f, s[4], s[5], s[6], s[7]), 0.0f)
        << "sloped, argument " << k;
  }
  for (int k : verticalXs) {
    float s[8];
    std::copy(std::begin(vertical), std::end(vertical), s);
    s[k] = NOT_A_NUMBER;
    EXPECT_EQ(iPoly::OtherSide(s[0], s[1], s[2], s[3], INF, s[4], s[5], s[6], s[7]), 0.0f)
        << "vertical, argument " << k;
  }
}

Ref<iPoly> SquareAt100() { return shapes_test::MakeSquare(100.0f, 100.0f); }

TEST(InsideDistance, PenetrationDepthAcrossTheLine) {
  struct Case {
    const char* name;
    float x1, y1, x2, y2, refX, refY, depth;
  };
  const Case cases[] = {
      {"bottom 5 pixels beyond y = 105", 80, 105, 120, 105, 100, 80, 5},
      {"wholly on the reference side", 80, 120, 120, 120, 100, 80, 0},
      {"just touching the line", 80, 110, 120, 110, 100, 80, 0},
      {"reference below: the top 15 pixels", 80, 105, 120, 105, 100, 130, 15},
      {"vertical line x = 95, from the right", 95, 0, 95, 200, 150, 100, 5},
      {"vertical line, reference on it", 95, 0, 95, 200, 95, 7, 0},
      {"zero-length line: vertical through its point", 100, 105, 100, 105, 80, 100,
       std::sqrt(325.0f)},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(SquareAt100()->InsideDistance(c.x1, c.y1, c.x2, c.y2, c.refX, c.refY), c.depth)
        << c.name;
  }
}

TEST(InsideDistance, FlagsActPerVertexFirstOneIncluded) {
  // Vertex 0 at (0, 20) is deepest below the line y = 0; vertex 1 at (0, 5).
  Ref<iPoly> s = shapes_test::MakeOutline({{0, 20}, {0, 5}, {0, -5}}, {1, 1, 1});
  EXPECT_FLOAT_EQ(s->InsideDistance(-50, 0, 50, 0, 0, -10), 20.0f);
  s->visible[0] = 0.0f;
  EXPECT_FLOAT_EQ(s->InsideDistance(-50, 0, 50, 0, 0, -10), 5.0f);
  s->visible[1] = 0.0f;
  EXPECT_FLOAT_EQ(s->InsideDistance(-50, 0, 50, 0, 0, -10), 0.0f);
  // A collision outline has no flags: every one of its vertices counts.
  s->AddCollisionVertex(0, 7);
  EXPECT_FLOAT_EQ(s->InsideDistance(-50, 0, 50, 0, 0, -10), 7.0f);
}

TEST(InsideDistance, NotANumberVerticesAndLinesGiveNothing) {
  Ref<iPoly> s = shapes_test::MakeOutline({{NOT_A_NUMBER, 20}, {0, NOT_A_NUMBER}, {0, 3}});
  EXPECT_FLOAT_EQ(s->InsideDistance(-50, 0, 50, 0, 0, -10), 3.0f);
  for (float bad : NON_FINITE) {
    Ref<iPoly> square = SquareAt100();
    EXPECT_EQ(square->InsideDistance(bad, 105, 120, 105, 100, 80), 0.0f) << bad;
    EXPECT_EQ(square->InsideDistance(80, 105, 120, 105, bad, bad), 0.0f) << bad;
    square->SetPosition(bad, bad);
    EXPECT_EQ(square->InsideDistance(80, 105, 120, 105, 100, 80), 0.0f) << bad;
  }
}

TEST(Geometry, NonFiniteInputsGiveDefinedResults) {
  for (float bad : NON_FINITE) {
    SCOPED_TRACE(::testing::Message() << bad);
    const float angle = iPoly::GetAngle2D(0, 0, bad, 1);
    EXPECT_TRUE(std::isnan(angle) || (angle >= 0.0f && angle <= 360.0f));
    EXPECT_TRUE(std::isnan(iPoly::GetAngle2D(bad, bad, bad, bad)));
    EXPECT_EQ(std::isnan(bad), std::isnan(iPoly::GetDistance2D(0, 0, bad, 0)));
    if (!std::isnan(bad)) {
      EXPECT_EQ(iPoly::GetDistance2D(0, 0, bad, 0), INF);
    }
    // t is NaN for each (inf / inf, or NaN): the first endpoint is the nearest point.
    EXPECT_EQ(iPoly::DistanceToLineSegment(0, 0, bad, 0, 3, 4), 25.0);
  }
}

}  // namespace
