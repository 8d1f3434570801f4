// Placement, in-place rotation and scaling, and the bounding radius. Expected offsets are
// worked out here from the rounding the shapes promise: sine and cosine in double of the
// float angle difference, the rotated offset computed in double and stored as float, scale
// products in float.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "shapes/bit_cast.h"
#include "shapes/ipoly.h"
#include "tests/shapes/shape_support.h"

using namespace polyglow;

namespace {

using shapes_test::MakeSquare;
using shapes_test::Snapshot;

constexpr float INF = std::numeric_limits<float>::infinity();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

std::pair<float, float> Rotated(float ox, float oy, float degrees) {
  const double radians = static_cast<double>(degrees) * 0.017453292519943295;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double x = ox;
  const double y = oy;
  return {static_cast<float>(x * c - y * s), static_cast<float>(x * s + y * c)};
}

Ref<iPoly> SingleVertex(float ox, float oy) {
  Ref<iPoly> s = iPoly::Create(0, 0);
  s->AddVertex(ox, oy, 1, -1);
  return s;
}

TEST(SetPosition, MovesTheShapeOnly) {
  Ref<iPoly> s = MakeSquare(0.0f, 0.0f);
  s->CalcRadius();
  Snapshot before(*s);
  s->SetPosition(-3.5f, 1e6f);
  EXPECT_EQ(s->x, -3.5f);
  EXPECT_EQ(s->y, 1e6f);
  s->SetPosition(0.0f, 0.0f);
  EXPECT_EQ(Snapshot(*s), before);
}

TEST(SetRotation, QuarterTurnLeavesTheCosineResidueInX) {
  Ref<iPoly> s = SingleVertex(10.0f, 0.0f);
  s->SetRotation(90.0f);
  EXPECT_EQ(s->angle, 90.0f);
  EXPECT_EQ(s->vy[0], 10.0f);
  EXPECT_NE(s->vx[0], 0.0f) << "cos(90 degrees) is not exactly 0 in double";
  EXPECT_LT(std::fabs(s->vx[0]), 1e-14f);
  EXPECT_EQ(s->vx[0], Rotated(10.0f, 0.0f, 90.0f).first);
}

TEST(SetRotation, RoundsEachOffsetOnceFromDouble) {
  struct Case {
    float ox, oy, from, to;
  };
  const Case cases[] = {
      {10.0f, 0.0f, 0.0f, 90.0f},    {-10.0f, -10.0f, 0.0f, 37.0f},
      {3.3f, -7.1f, 12.5f, 200.25f}, {10.0f, 10.0f, 359.0f, 360.0f},
      {0.1f, 0.2f, 0.0f, -45.0f},    {123.456f, -0.001f, 1e6f, 1e6f + 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ox << "," << c.oy << " " << c.from << "->" << c.to);
    Ref<iPoly> s = SingleVertex(c.ox, c.oy);
    s->angle = c.from;
    s->SetRotation(c.to);
    const auto [ex, ey] = Rotated(c.ox, c.oy, c.to - c.from);
    EXPECT_EQ(s->vx[0], ex);
    EXPECT_EQ(s->vy[0], ey);
    EXPECT_EQ(s->angle, c.to);
  }
}

// The cosine and sine of the last turn are kept for the next turn by the same difference: a
// run of turns by repeated and alternating differences, from shapes at different angles, must
// give each turn its own figures.
TEST(SetRotation, TurnsByTheSameDifferenceInARowRoundAsEachAlone) {
  struct Turn {
    float from, to;
  };
  const Turn turns[] = {{0.0f, 1.0f},   {5.0f, 6.0f},    {37.3f, 38.3f}, {37.3f, 38.3f},
                        {0.0f, 1.0f},   {100.0f, 99.0f}, {0.0f, 1.0f},   {1e6f, 1e6f + 1.0f},
                        {12.5f, 13.5f}, {-1.0f, 1e-30f}, {1e-30f, -1.0f}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(::testing::Message() << t.from << "->" << t.to);
    Ref<iPoly> s = SingleVertex(3.3f, -7.1f);
    s->angle = t.from;
    s->SetRotation(t.to);
    const auto [ex, ey] = Rotated(3.3f, -7.1f, t.to - t.from);
    EXPECT_EQ(s->vx[0], ex);
    EXPECT_EQ(s->vy[0], ey);
  }
}

// Outlines of every size from 1 to 13 vertices, so that a turn that takes several offsets at
// once is held at every count and remainder, each offset with its own figures (huge, tiny,
// subnormal, signed zeros, infinities and NaN among them): every offset rounds as a single one
// turned alone.
TEST(SetRotation, EveryOffsetOfALongOutlineRoundsAsOneAlone) {
  const float offsets[] = {3.3f, -7.1f,  1e30f, -1e-30f,      1e-44f, -0.0f,  0.0f,
                           INF,  12.75f, -INF,  NOT_A_NUMBER, 1e6f,   -250.5f};
  constexpr size_t COUNT = sizeof offsets / sizeof offsets[0];
  for (size_t n = 1; n <= COUNT; ++n) {
    for (const float to : {1.0f, 37.3f, -123.0f}) {
      SCOPED_TRACE(::testing::Message() << n << " vertices, turned to " << to);
      Ref<iPoly> s = iPoly::Create(0, 0);
      for (size_t k = 0; k < n; ++k) {
        s->AddVertex(offsets[k], offsets[(k + 5) % COUNT], 1, -1);
        s->AddCollisionVertex(offsets[(k + 3) % COUNT], offsets[k]);
      }
      s->SetRotation(to);
      // Bit for bit; a NaN only as a NaN, whose payload the platforms need not agree on.
      const auto same = [](float got, float expected) {
        return (std::isnan(got) && std::isnan(expected)) ||
               shapes::BitCast<uint32_t>(got) == shapes::BitCast<uint32_t>(expected);
      };
      for (size_t k = 0; k < n; ++k) {
        const auto [ex, ey] = Rotated(offsets[k], offsets[(k + 5) % COUNT], to);
        const auto [cx, cy] = Rotated(offsets[(k + 3) % COUNT], offsets[k], to);
        EXPECT_TRUE(same(s->vx[k], ex)) << k << ": " << s->vx[k] << " against " << ex;
        EXPECT_TRUE(same(s->vy[k], ey)) << k << ": " << s->vy[k] << " against " << ey;
        EXPECT_TRUE(same(s->cvx[k], cx)) << k << ": " << s->cvx[k] << " against " << cx;
        EXPECT_TRUE(same(s->cvy[k], cy)) << k << ": " << s->cvy[k] << " against " << cy;
      }
    }
  }
}

TEST(SetRotation, TurnsTheCollisionOutlineTooAndKeepsTheRadius) {
  Ref<iPoly> s = MakeSquare(0.0f, 0.0f);
  s->AddCollisionVertex(5.0f, 0.0f);
  s->AddCollisionVertex(0.0f, -4.0f);
  s->radius = 3.0f;  // deliberately not a bound: rotation must not touch it
  s->SetRotation(30.0f);
  EXPECT_EQ(s->cvx[0], Rotated(5.0f, 0.0f, 30.0f).first);
  EXPECT_EQ(s->cvy[1], Rotated(0.0f, -4.0f, 30.0f).second);
  EXPECT_EQ(s->vx[1], Rotated(10.0f, -10.0f, 30.0f).first);
  EXPECT_EQ(s->radius, 3.0f);
}

TEST(SetRotation, SpareCapacityIsNotTurned) {
  Ref<iPoly> s = SingleVertex(1.0f, 0.0f);
  s->vx[2] = 5.0f;
  s->cvx[0] = 5.0f;  // ccount is 0: no collision outline
  s->SetRotation(90.0f);
  EXPECT_EQ(s->vx[2], 5.0f);
  EXPECT_EQ(s->cvx[0], 5.0f);
}

TEST(SetRotation, StepsAddUpToOneTurnWithinRounding) {
  Ref<iPoly> stepped = MakeSquare(0.0f, 0.0f);
  Ref<iPoly> direct = MakeSquare(0.0f, 0.0f);
  stepped->SetRotation(30.0f);
  stepped->SetRotation(60.0f);
  direct->SetRotation(60.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(stepped->vx[i], direct->vx[i], 1e-5f);
    EXPECT_NEAR(stepped->vy[i], direct->vy[i], 1e-5f);
  }
  // The two-step path is itself exact: each pass rounds the previous pass's floats.
  const auto [x30, y30] = Rotated(10.0f, -10.0f, 30.0f);
  EXPECT_EQ(stepped->vx[1], Rotated(x30, y30, 30.0f).first);
}

TEST(SetRotation, AFullTurnKeepsTheOffsetsAndStores360) {
  Ref<iPoly> s = MakeSquare(0.0f, 0.0f);
  s->SetRotation(360.0f);
  EXPECT_EQ(s->angle, 360.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(s->vx[i], i == 0 || i >= 3 ? -10.0f : 10.0f, 1e-5f);
  }
}

TEST(SetRotation, TheCurrentAngleChangesNothing) {
  Ref<iPoly> s = MakeSquare(0.0f, 0.0f);
  s->SetRotation(45.0f);
  Snapshot before(*s);
  s->SetRotation(45.0f);
  EXPECT_EQ(Snapshot(*s), before);
  // From 2^24 on, adding 1 to the angle gives the same float: the demo's turn stops there.
  s->angle = 16777216.0f;
  Snapshot big(*s);
  s->SetRotation(s->angle + 1.0f);
  EXPECT_EQ(Snapshot(*s), big);
}

TEST(SetScale, ScalesBothOutlinesByTheFloatRatio) {
  Ref<iPoly> s = MakeSquare(0.0f, 0.0f);
  s->AddCollisionVertex(3.0f, -0.1f);
  s->SetScale(2.0f);
  EXPECT_EQ(s->scale, 2.0f);
  EXPECT_EQ(s->vx[1], 20.0f);
  EXPECT_EQ(s->vy[1], -20.0f);
  EXPECT_EQ(s->cvx[0], 6.0f);
  EXPECT_EQ(s->cvy[0], -0.2f);
  Snapshot twice(*s);
  s->SetScale(2.0f);
  EXPECT_EQ(Snapshot(*s), twice);

  // From 2 to 3: the ratio 1.5 is rounded to float first, then each product.
  s->SetScale(3.0f);
  const float r = 3.0f / 2.0f;
  EXPECT_EQ(s->cvy[0], -0.2f * r);
  s->SetScale(1.0f);
  const float back = 1.0f / 3.0f;
  EXPECT_EQ(s->cvy[0], (-0.2f * r) * back);
}

// The radius follows the ratio's size, so it keeps bounding the outline whatever the old
// scale was, and stays 0 until it is computed.
TEST(SetScale, RadiusFollowsTheRatio) {
  Ref<iPoly> s = MakeSquare(0.0f, 0.0f);
  s->SetScale(0.5f);
  EXPECT_EQ(s->radius, 0.0f);
  s->CalcRadius();
  const float halfRadius = s->radius;
  s->SetScale(1.0f);
  EXPECT_EQ(s->radius, halfRadius * 2.0f);
  EXPECT_GT(s->radius, std::sqrt(200.0f)) << "still bounds the outline";
  s->SetScale(-1.0f);
  EXPECT_EQ(s->radius, halfRadius * 2.0f) << "a negative scale keeps the radius positive";
  EXPECT_EQ(s->vx[1], -10.0f);
}

TEST(SetTransform, ScalesFirstThenTurns) {
  Ref<iPoly> s = SingleVertex(0.3f, -7.7f);
  s->SetTransform(33.0f, 3.0f);
  const auto [ex, ey] = Rotated(0.3f * 3.0f, -7.7f * 3.0f, 33.0f);
  EXPECT_EQ(s->vx[0], ex);
  EXPECT_EQ(s->vy[0], ey);
  EXPECT_EQ(s->angle, 33.0f);
  EXPECT_EQ(s->scale, 3.0f);
}

TEST(SetTransform, AnUnchangedPartContributesNothing) {
  Ref<iPoly> scaled = MakeSquare(0.0f, 0.0f);
  scaled->SetRotation(20.0f);
  Ref<iPoly> expectScaled = scaled->Duplicate();
  scaled->SetTransform(20.0f, 2.0f);
  expectScaled->SetScale(2.0f);
  EXPECT_EQ(Snapshot(*scaled), Snapshot(*expectScaled));

  Ref<iPoly> turned = MakeSquare(0.0f, 0.0f);
  Ref<iPoly> expectTurned = turned->Duplicate();
  turned->SetTransform(45.0f, 1.0f);
  expectTurned->SetRotation(45.0f);
  EXPECT_EQ(Snapshot(*turned), Snapshot(*expectTurned));

  Snapshot before(*turned);
  turned->SetTransform(45.0f, 1.0f);
  EXPECT_EQ(Snapshot(*turned), before);
}

// A scale of 0 would collapse the offsets and make the next rescale divide by 0; a
// non-finite scale or angle would make them infinite or NaN for good. All are refused.
TEST(Transforms, RefuseValuesThatWouldDestroyTheOffsets) {
  struct Case {
    const char* name;
    void (*apply)(iPoly&);
  };
  const Case cases[] = {
      {"SetScale(0)", [](iPoly& s) { s.SetScale(0.0f); }},
      {"SetScale(-0)", [](iPoly& s) { s.SetScale(-0.0f); }},
      {"SetScale(NaN)", [](iPoly& s) { s.SetScale(NOT_A_NUMBER); }},
      {"SetScale(inf)", [](iPoly& s) { s.SetScale(INF); }},
      {"SetScale(-inf)", [](iPoly& s) { s.SetScale(-INF); }},
      {"SetScale(ratio underflows)", [](iPoly& s) { s.SetScale(1e-45f); }},
      {"SetRotation(NaN)", [](iPoly& s) { s.SetRotation(NOT_A_NUMBER); }},
      {"SetRotation(inf)", [](iPoly& s) { s.SetRotation(INF); }},
      {"SetRotation(-inf)", [](iPoly& s) { s.SetRotation(-INF); }},
      {"SetRotation(difference overflows)", [](iPoly& s) { s.SetRotation(-3e38f); }},
      {"SetTransform(30, 0)", [](iPoly& s) { s.SetTransform(30.0f, 0.0f); }},
      {"SetTransform(30, NaN)", [](iPoly& s) { s.SetTransform(30.0f, NOT_A_NUMBER); }},
      {"SetTransform(30, inf)", [](iPoly& s) { s.SetTransform(30.0f, INF); }},
      {"SetTransform(NaN, 2)", [](iPoly& s) { s.SetTransform(NOT_A_NUMBER, 2.0f); }},
      {"SetTransform(-inf, 2)", [](iPoly& s) { s.SetTransform(-INF, 2.0f); }},
      {"SetTransform(angle, 0)", [](iPoly& s) { s.SetTransform(s.angle, 0.0f); }},
      {"SetTransform(NaN, scale)", [](iPoly& s) { s.SetTransform(NOT_A_NUMBER, s.scale); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<iPoly> s = MakeSquare(10.0f, 20.0f);
    s->AddCollisionVertex(4.0f, 5.0f);
    s->SetTransform(3e38f, 1e30f);  // room for an overflowing angle and an underflowing ratio
    s->CalcRadius();
    Snapshot before(*s);
    c.apply(*s);
    EXPECT_EQ(Snapshot(*s), before);
    // The shape still answers later transforms normally.
    s->SetScale(1.0f);
    EXPECT_NEAR(std::hypot(s->vx[1], s->vy[1]), std::sqrt(200.0f), 1e-3f);
  }
}

TEST(Transforms, AShapeThatNeverWentThroughCreateCannotBeRescaled) {
  Ref<iPoly> fresh = MakeRef<iPoly>();  // scale 0
  fresh->AddVertex(1.0f, 1.0f, 1, -1);
  Snapshot before(*fresh);
  fresh->SetScale(2.0f);
  fresh->SetTransform(10.0f, 2.0f);
  EXPECT_EQ(Snapshot(*fresh), before);
}

// The crowd's pose update in one call leaves every shape as its own two calls would, on
// crowds too small and large enough to be fetched ahead, with shapes of every kind: squares,
// shapes with a collision outline, outlines of other lengths, and poses no call accepts.
TEST(ApplyPoses, LeavesEveryShapeAsSetPositionAndSetRotationDo) {
  const float poses[][3] = {
      {12.5f, -3.0f, 1.0f},       {1e30f, -1e30f, 359.0f},   {-0.0f, 0.0f, -0.0f},
      {NOT_A_NUMBER, 4.0f, 2.0f}, {5.0f, INF, NOT_A_NUMBER}, {7.0f, 8.0f, INF},
      {3.0f, 2.0f, -3e38f},       {0.5f, 0.25f, 3e38f},      {40.0f, 80.0f, 90.0f},
  };
  constexpr size_t POSES = sizeof poses / sizeof poses[0];
  for (const size_t crowd : {size_t{0}, size_t{1}, size_t{20}, size_t{5000}}) {
    SCOPED_TRACE(crowd);
    std::vector<Ref<iPoly>> posed, called;
    std::vector<iPoly*> shapes;
    std::vector<ShapePose> targets;
    for (size_t k = 0; k < crowd; ++k) {
      Ref<iPoly> shape = k % 3 == 1 ? shapes_test::MakeOutline({{1, 2}, {3, -4}, {-5, 6}})
                                    : MakeSquare(static_cast<float>(k), 1.0f);
      if (k % 3 == 2) shape->AddCollisionVertex(2.0f, -7.0f);
      shape->SetRotation(static_cast<float>(k % 17));
      posed.push_back(shape->Duplicate());
      called.push_back(shape);
      shapes.push_back(posed.back().get());
      const float* pose = poses[k % POSES];
      targets.push_back({pose[0], pose[1], pose[2]});
    }
    ApplyPoses(shapes.data(), targets.data(), crowd);
    for (size_t k = 0; k < crowd; ++k) {
      called[k]->SetPosition(targets[k].x, targets[k].y);
      called[k]->SetRotation(targets[k].angle);
      ASSERT_EQ(Snapshot(*posed[k]), Snapshot(*called[k])) << "shape " << k;
    }
  }
}

TEST(CalcRadius, CoversTheActiveOutlinePlusOne) {
  const float squareRadius = static_cast<float>(std::sqrt(200.0) + 1.0);
  EXPECT_NEAR(squareRadius, 15.1421f, 1e-4f);
  for (float degrees : {0.0f, 30.0f, 45.0f, 90.0f, 271.5f}) {
    Ref<iPoly> s = MakeSquare(400.0f, 300.0f);
    s->SetRotation(degrees);
    s->CalcRadius();
    EXPECT_NEAR(s->radius, squareRadius, 2e-6f) << degrees;
    if (degrees == 0.0f) {
      EXPECT_EQ(s->radius, squareRadius);
    }
  }
}

TEST(CalcRadius, Cases) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> drawn, collision;
    float before, after;
  };
  const Case cases[] = {
      {"no vertices", {}, {}, 0.0f, 0.0f},
      {"single vertex", {{3.0f, 4.0f}}, {}, 0.0f, 6.0f},
      {"collision outline only counts", {{30.0f, 40.0f}}, {{0.0f, 2.0f}}, 0.0f, 3.0f},
      {"never lowers", {{3.0f, 4.0f}}, {}, 100.0f, 100.0f},
      {"raises a smaller radius", {{3.0f, 4.0f}, {0.0f, 1.0f}}, {}, 2.0f, 6.0f},
      {"not-a-number offset is passed over", {{NOT_A_NUMBER, 0.0f}, {0.0f, 1.0f}}, {}, 0.0f, 2.0f},
      {"infinite offset", {{-INF, 0.0f}}, {}, 0.0f, INF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<iPoly> s = shapes_test::MakeOutline(c.drawn);
    for (auto [px, py] : c.collision) s->AddCollisionVertex(px, py);
    s->radius = c.before;
    s->CalcRadius();
    EXPECT_EQ(s->radius, c.after);
  }
}

TEST(CalcRadius, SumsTheSquaresInFloatAndRootsInDouble) {
  // 4093^2 + 192^2 = 16789513 is not a float; the float sum rounds it to 16789512, whose
  // root gives a radius one float step below the one of the exact sum.
  Ref<iPoly> s = SingleVertex(4093.0f, 192.0f);
  s->CalcRadius();
  EXPECT_EQ(s->radius, static_cast<float>(std::sqrt(16789512.0) + 1.0));
  EXPECT_NE(s->radius, static_cast<float>(std::sqrt(16789513.0) + 1.0));
  // Offsets are measured with every edge flag ignored.
  Ref<iPoly> gap = shapes_test::MakeOutline({{0.0f, 0.0f}, {0.0f, 9.0f}}, {0, 0});
  gap->CalcRadius();
  EXPECT_EQ(gap->radius, 10.0f);
}

}  // namespace
