// A user's broad phase, with cells of its own: every overlapping pair of a crowd, whatever the
// shapes' sizes and outlines, held against Collide over every pair, which knows nothing of
// cells.
#include "shapes/broad_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/validate.h"

namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// A closed polygon of `corners` vertices around its origin, each at its own distance between
// half and all of `reach`, and turned at random: convex or not, as the draws fall.
Ref<iPoly> RandomPolygon(std::mt19937& random, int corners, float reach) {
  std::uniform_real_distribution<float> distance(0.5f * reach, reach), turn(0.0f, 360.0f);
  Ref<iPoly> shape = iPoly::Create(0, 0);
  std::vector<std::pair<float, float>> vertices;
  for (int k = 0; k < corners; ++k) {
    const double angle = 2 * std::numbers::pi * k / corners;
    const float r = distance(random);
    vertices.emplace_back(static_cast<float>(r * std::cos(angle)),
                          static_cast<float>(r * std::sin(angle)));
  }
  vertices.push_back(vertices.front());
  for (const auto& [x, y] : vertices) shape->AddVertex(x, y, 1, 0);
  shape->SetRotation(turn(random));
  return shape;
}

struct Crowd {
  std::vector<Ref<iPoly>> shapes;
  iPoly* head() const { return shapes.empty() ? nullptr : shapes.front().get(); }
};

Crowd Chained(std::vector<Ref<iPoly>> shapes) {
  for (size_t k = 0; k + 1 < shapes.size(); ++k) shapes[k]->nextiPoly = shapes[k + 1];
  return {std::move(shapes)};
}

// The reference: Collide over every pair, in chain order.
Pairs EveryPairByCollide(const Crowd& crowd) {
  Pairs pairs;
  for (uint32_t a = 0; a < crowd.shapes.size(); ++a) {
    for (uint32_t b = a + 1; b < crowd.shapes.size(); ++b) {
      if (crowd.shapes[a]->Collide(*crowd.shapes[b], 0) != 0) pairs.emplace_back(a, b);
    }
  }
  return pairs;
}

Pairs Found(const BroadPhase& broadPhase) {
  Pairs pairs;
  for (const ShapePair& pair : broadPhase.Pairs()) pairs.emplace_back(pair.first, pair.second);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The hits are exactly the shapes of the pairs.
void ExpectHitsOfThePairs(const BroadPhase& broadPhase) {
  std::vector<uint8_t> paired(broadPhase.Shapes().size(), 0);
  for (const ShapePair& pair : broadPhase.Pairs()) paired[pair.first] = paired[pair.second] = 1;
  EXPECT_TRUE(
      std::equal(paired.begin(), paired.end(), broadPhase.Hits().begin(), broadPhase.Hits().end()));
}

// Random crowds of polygons of 3 to 16 vertices, from 2 to 200 pixels across and of mixed
// sizes, with cells that follow the shapes or are given (far smaller than the shapes, so that
// the block widens, or far larger), in worlds dense and sparse: the pairs found are the pairs
// Collide finds among all, and the hits are their shapes.
TEST(UsersBroadPhaseTest, FindsEveryOverlappingPairOfShapesOfAnySize) {
  struct Case {
    const char* name;
    int shapes;
    float smallest, largest;  // across, in pixels
    int fewestCorners, mostCorners;
    float world;
    float cellSize = 0;
  };
  const Case cases[] = {
      {"2 px", 300, 2, 2, 4, 4, 60},
      {"the demo's 20 px", 301, 20, 20, 4, 4, 400},
      {"60 px", 200, 60, 60, 4, 4, 800},
      {"200 px", 120, 200, 200, 4, 4, 1500},
      {"2 to 200 px", 250, 2, 200, 3, 16, 1200},
      {"triangles to 16 corners", 250, 10, 80, 3, 16, 700},
      {"cells of 5 px under 150 px shapes", 100, 20, 150, 3, 8, 900, 5},
      {"cells of 1000 px", 200, 10, 60, 3, 8, 800, 1000},
      {"a sparse crowd", 60, 10, 100, 3, 8, 200000},
      {"one shape", 1, 20, 20, 4, 4, 10},
      {"none", 0, 20, 20, 4, 4, 10},
  };
  std::mt19937 random(19);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uniform_real_distribution<float> size(c.smallest, c.largest), place(0.0f, c.world);
    std::uniform_int_distribution<int> corners(c.fewestCorners, c.mostCorners);
    std::vector<Ref<iPoly>> shapes;
    for (int n = 0; n < c.shapes; ++n) {
      shapes.push_back(RandomPolygon(random, corners(random), size(random) / 2));
      const float x = place(random);
      shapes.back()->SetPosition(x, place(random) - c.world / 2);
    }
    const Crowd crowd = Chained(std::move(shapes));
    BroadPhase broadPhase(c.cellSize);
    broadPhase.Update(crowd.head());
    EXPECT_TRUE(broadPhase.Validate());
    const Pairs expected = EveryPairByCollide(crowd);
    EXPECT_EQ(Found(broadPhase), expected);
    ExpectHitsOfThePairs(broadPhase);
    if (c.shapes > 50 && c.world < 10000) {
      EXPECT_GT(expected.size(), 5u);
    }
    if (c.cellSize > 0 && c.cellSize < c.largest) {
      EXPECT_GT(broadPhase.Reach(), 1);
    }
  }
}

// Shapes at positions no cell can hold, or far out, or with radii set by hand (negative, NaN,
// infinite): the pairs are still Collide's.
TEST(UsersBroadPhaseTest, FindsCollidesPairsWhateverTheFigures) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Odd {
    float x, y, radius;  // radius 0: computed
  };
  const std::vector<Odd> odd = {{nan, 50, 0},    {50, nan, 0},      {inf, 50, 0},
                                {-inf, -inf, 0}, {3e38f, 3e38f, 0}, {3e38f + 1e32f, 3e38f, 0},
                                {-1e30f, 0, 0},  {100, 100, -30},   {120, 100, nan},
                                {140, 100, inf}, {160, 100, 1e30f}};
  std::mt19937 random(23);
  std::uniform_real_distribution<float> place(0.0f, 300.0f);
  std::vector<Ref<iPoly>> shapes;
  for (int n = 0; n < 120; ++n) {
    shapes.push_back(RandomPolygon(random, 4 + n % 5, 12));
    shapes.back()->SetPosition(place(random), place(random));
  }
  for (size_t n = 0; n < odd.size(); ++n) {
    Ref<iPoly>& shape = shapes[n * 7];
    shape->SetPosition(odd[n].x, odd[n].y);
    shape->radius = odd[n].radius;
  }
  const Crowd crowd = Chained(std::move(shapes));
  BroadPhase broadPhase;
  broadPhase.Update(crowd.head());
  EXPECT_TRUE(broadPhase.Validate());
  const Pairs expected = EveryPairByCollide(crowd);
  EXPECT_EQ(Found(broadPhase), expected);
  ExpectHitsOfThePairs(broadPhase);
  EXPECT_GT(expected.size(), 10u);
}

// Instances of a user's own leave the zone table and every shape's zone link and key alone, so
// any number of them may work on one crowd and agree, and dropping them leaves nothing to cut.
TEST(UsersBroadPhaseTest, InstancesAreIndependentOfTheZoneTableAndOfEachOther) {
  std::mt19937 random(29);
  std::uniform_real_distribution<float> place(0.0f, 400.0f);
  std::vector<Ref<iPoly>> shapes;
  for (int n = 0; n < 200; ++n) {
    shapes.push_back(RandomPolygon(random, 5, 15));
    shapes.back()->SetPosition(place(random), place(random));
  }
  const Crowd crowd = Chained(std::move(shapes));
  zoneTable = nullptr;
  BroadPhase followingTheShapes, fine(3.0f), coarse(500.0f);
  for (BroadPhase* broadPhase : {&followingTheShapes, &fine, &coarse}) {
    broadPhase->Update(crowd.head());
  }
  EXPECT_FALSE(zoneTable);
  for (const Ref<iPoly>& shape : crowd.shapes) {
    EXPECT_EQ(shape->nextZoneiPoly, nullptr);
    EXPECT_TRUE(shape->key.empty());
    EXPECT_EQ(shape->RefCount(), shape.get() == crowd.head() ? 1 : 2);
  }
  EXPECT_EQ(Found(fine), Found(followingTheShapes));
  EXPECT_EQ(Found(coarse), Found(followingTheShapes));
  EXPECT_EQ(Found(followingTheShapes), EveryPairByCollide(crowd));
}

// What a user's Update found stays its answer until the next, which sees the shapes as they
// stand then: two touching squares, then one given a collision outline of its centre alone.
TEST(UsersBroadPhaseTest, AnOutlineEditedAfterTheUpdateIsSeenByTheNext) {
  std::vector<Ref<iPoly>> shapes;
  for (const float x : {100.0f, 113.0f}) {
    Ref<iPoly> square = iPoly::Create(0, 0);
    for (const auto& [vx, vy] : {std::pair{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}}) {
      square->AddVertex(static_cast<float>(vx), static_cast<float>(vy), 1, 0);
    }
    square->SetPosition(x, x == 100.0f ? 100.0f : 107.0f);
    shapes.push_back(square);
  }
  const Crowd crowd = Chained(std::move(shapes));
  BroadPhase broadPhase;
  broadPhase.Update(crowd.head());
  ASSERT_EQ(Found(broadPhase), (Pairs{{0, 1}}));
  // A collision outline of one vertex, which has no edges.
  crowd.shapes[1]->AddCollisionVertex(0, 0);
  EXPECT_FALSE(broadPhase.Validate());
  EXPECT_EQ(Found(broadPhase), (Pairs{{0, 1}}));
  broadPhase.Update(crowd.head());
  EXPECT_TRUE(broadPhase.Validate());
  EXPECT_EQ(Found(broadPhase), EveryPairByCollide(crowd));
  EXPECT_EQ(Found(broadPhase), Pairs{});
}

// In a build with POLYGLOW_VALIDATE (which scripts/test runs the whole suite under) a failed
// check stops the program, naming it; elsewhere the check is compiled but never run.
TEST(ValidationTest, AFailedCheckStopsTheProgramInValidatingBuilds) {
  int evaluated = 0;
  const auto fails = [&evaluated] { return ++evaluated == 0; };
#if defined(POLYGLOW_VALIDATE) && POLYGLOW_VALIDATE
  EXPECT_DEATH(POLYGLOW_ASSERT(fails()), "polyglow: check failed: fails\\(\\)");
#else
  POLYGLOW_ASSERT(fails());
  EXPECT_EQ(evaluated, 0);
  GTEST_SKIP() << "this build does not validate";
#endif
}

}  // namespace
