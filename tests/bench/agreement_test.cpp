// The benchmark's judge: the geometry that tells touching pairs from real disagreements, the
// comparison built on it, the scaled worlds, and a short agreement run on the demo's crowd.
#include "bench/agreement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "app/demo.h"
#include "bench/workload.h"
#include "platform/core.h"

using namespace polyglow;

namespace {

using bench::Relation;

Ref<iPoly> Square(float x, float y, float angle) {
  static Ref<iPoly> prototype = demo::BuildPrototype();
  Ref<iPoly> copy = prototype->Duplicate();
  copy->SetRotation(angle);
  copy->SetPosition(x, y);
  return copy;
}

TEST(RelateTest, TellsApartTouchingOverlappingAndContained) {
  const double diagonal = 10 * std::numbers::sqrt2;
  struct Case {
    const char* what;
    float x, y, angle;
    Relation::Kind kind;
    double gap;
  };
  // The first square is unrotated at (100, 100); the second one varies.
  const Case cases[] = {
      {"corners overlap by 5 each way", 115, 115, 0, Relation::OVERLAPPING, -5},
      {"sides exactly on each other", 120, 100, 0, Relation::TOUCHING, 0},
      {"sides half a pixel apart", 120.5f, 100, 0, Relation::APART, 0.5},
      // Corner to corner: the nearest points are two vertices, farther apart than any one
      // side's normal shows.
      {"corners a pixel apart on the diagonal", 121, 121, 0, Relation::APART, std::numbers::sqrt2},
      {"a turned corner 0.02 short of a side", static_cast<float>(110 + diagonal + 0.02), 100, 45,
       Relation::TOUCHING, 0.02},
      {"a turned corner 0.2 into a side", static_cast<float>(110 + diagonal - 0.2), 100, 45,
       Relation::OVERLAPPING, -0.2},
      {"the same square twice", 100, 100, 0, Relation::CONTAINED, -20},
      // Pushing the turned one out along a side normal takes its half diagonal and a half side.
      {"the same place, turned", 100, 100, 45, Relation::OVERLAPPING, -(10 + diagonal)},
  };
  const Ref<iPoly> first = Square(100, 100, 0);
  for (const Case& c : cases) {
    const Ref<iPoly> second = Square(c.x, c.y, c.angle);
    const Relation relation = bench::Relate(*first, *second);
    EXPECT_EQ(relation.kind, c.kind) << c.what;
    // The second square's vertices are float offsets turned in float and added to a float
    // position near 100..125, which holds them to about 1e-5 of a pixel.
    EXPECT_NEAR(relation.gap, c.gap, 1e-4) << c.what;
    const Relation reversed = bench::Relate(*second, *first);
    EXPECT_EQ(reversed.kind, c.kind) << c.what << " (reversed)";
  }
}

class CompareTest : public ::testing::Test {
 protected:
  // 0 and 1 overlap, 0 and 2 touch side to side, 0 and 3 lie a pixel apart.
  CompareTest()
      : squares_{Square(100, 100, 0), Square(110, 110, 0), Square(80, 100, 0), Square(79, 100, 0)} {
    for (const Ref<iPoly>& s : squares_) shapes_.push_back(s.get());
  }
  std::vector<Ref<iPoly>> squares_;
  std::vector<iPoly*> shapes_;
  const std::vector<bench::Pair> reference_ = {bench::MakePair(0, 1)};
};

TEST_F(CompareTest, ToleratesOnlyTouchingPairsUnlessStrict) {
  const std::vector<bench::Pair> withTouching = {bench::MakePair(0, 1), bench::MakePair(0, 2)};
  const bench::Difference loose = bench::Compare(shapes_, reference_, withTouching, false);
  EXPECT_TRUE(loose.faults.empty());
  EXPECT_EQ(loose.tolerated, 1);
  const bench::Difference strict = bench::Compare(shapes_, reference_, withTouching, true);
  ASSERT_EQ(strict.faults.size(), 1u);
  EXPECT_NE(strict.faults[0].find("(0, 2)"), std::string::npos) << strict.faults[0];
}

TEST_F(CompareTest, ReportsAddedAndMissingPairs) {
  const std::vector<bench::Pair> wrong = {bench::MakePair(0, 3)};
  const bench::Difference difference = bench::Compare(shapes_, reference_, wrong, false);
  ASSERT_EQ(difference.faults.size(), 2u);
  EXPECT_EQ(difference.faults[0].rfind("misses (0, 1): overlapping", 0), 0u)
      << difference.faults[0];
  EXPECT_EQ(difference.faults[1].rfind("adds (0, 3): apart", 0), 0u) << difference.faults[1];
  EXPECT_EQ(difference.tolerated, 0);
}

TEST(ScaledWorldTest, KeepsTheDemosDensity) {
  struct Case {
    int shapes, width, height;
  };
  // 1024 x 768 times sqrt(N / 301), rounded: sqrt(10) = 3.16228, sqrt(1000) = 31.6228.
  const Case cases[] = {
      {301, 1024, 768}, {3010, 3238, 2429}, {30100, 10240, 7680}, {301000, 32382, 24286}};
  for (const Case& c : cases) {
    const bench::World world = bench::ScaledWorld(c.shapes);
    EXPECT_EQ(world.width, c.width) << c.shapes;
    EXPECT_EQ(world.height, c.height) << c.shapes;
  }
}

// The benchmark splits the demo's motion into its random draws, outside the timed frame, and
// the placing and turning, inside it; together they must be the demo's motion bit for bit, or
// the implementations would be timed on another crowd than the demo's.
TEST(CrowdTest, StepThenApplyIsTheDemosDriftAndPin) {
  for (int shapes : {301, 3010}) {
    bench::Crowd crowd(shapes);
    // A second crowd of the same size, moved by the demo's own steps. Both draw from the shared
    // generator, so each frame's draws are taken in turn: the demo's first, from a generator
    // state saved before the benchmark's.
    bench::Crowd demoCrowd(shapes);
    for (int frame = 1; frame <= 5; ++frame) {
      const platform::Random before = platform::SharedRandom();
      crowd.Step();
      if (frame % 2 == 0) crowd.Apply();  // a frame may leave the shapes behind
      crowd.Apply();
      platform::SharedRandom() = before;
      demo::Drift(demoCrowd.head(), demoCrowd.world().width, demoCrowd.world().height);
      demo::Pin(demoCrowd.head(), demoCrowd.pointerX(), demoCrowd.pointerY());
      for (int i = 0; i < shapes; ++i) {
        const iPoly& a = *crowd.shapes()[i];
        const iPoly& b = *demoCrowd.shapes()[i];
        ASSERT_EQ(a.x, b.x) << shapes << " shapes, frame " << frame << ", shape " << i;
        ASSERT_EQ(a.y, b.y) << shapes << " shapes, frame " << frame << ", shape " << i;
        ASSERT_EQ(a.angle, b.angle) << shapes << " shapes, frame " << frame << ", shape " << i;
        ASSERT_EQ(a.vx, b.vx) << shapes << " shapes, frame " << frame << ", shape " << i;
        ASSERT_EQ(a.vy, b.vy) << shapes << " shapes, frame " << frame << ", shape " << i;
        const bench::Target& t = crowd.targets()[i];
        ASSERT_EQ(t.x, a.x);
        ASSERT_EQ(t.y, a.y);
        ASSERT_EQ(t.angle, a.angle);
      }
    }
  }
}

TEST(AgreementTest, EveryImplementationFindsTheSamePairsOnTheDemosCrowd) {
  std::ostringstream log;
  EXPECT_TRUE(bench::CheckAgreement(301, 10, log)) << log.str();
  EXPECT_NE(log.str().find("identical: polyglow grid"), std::string::npos) << log.str();
}

}  // namespace
