// The per-frame motion: drift with its wrap at the window's edges, the turn, the pin.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/demo.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "platform/core.h"

using namespace polyglow;

namespace {

class DriftTest : public testing::Test {
 protected:
  void SetUp() override { platform::ResetSharedRandom(); }

  // A chain of unrotated squares, the first position at the head.
  Ref<iPoly> Chain(const std::vector<std::pair<float, float>>& positions) {
    Ref<iPoly> head;
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
      Ref<iPoly> s = prototype->Duplicate();
      s->SetPosition(it->first, it->second);
      s->nextiPoly = head;
      head = s;
    }
    return head;
  }

  // The steps the next Drift will draw, from a generator in the shared one's state.
  std::vector<double> NextValues(int n) {
    platform::Random copy(platform::SharedRandom().State());
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(copy.Float(2, 0));
    return values;
  }

  Ref<iPoly> prototype = demo::BuildPrototype();
};

// Each shape, head first, draws dy and then dx; the sums are formed in double and rounded once.
TEST_F(DriftTest, EachShapeDrawsDyThenDxAndAddsInDouble) {
  const std::vector<std::pair<float, float>> starts = {
      {100, 100}, {0.1f, 700.3f}, {517.77f, 3.3f}, {1000.01f, 0.0f}};
  const Ref<iPoly> head = Chain(starts);
  const std::vector<double> steps = NextValues(8);
  demo::Drift(head.get(), 1024, 768);
  int k = 0;
  for (iPoly* s = head.get(); s; s = s->nextiPoly.get(), ++k) {
    SCOPED_TRACE(k);
    const double dy = steps[2 * k];
    const double dx = steps[2 * k + 1];
    EXPECT_EQ(s->x, static_cast<float>(static_cast<double>(starts[k].first) + dx));
    EXPECT_EQ(s->y, static_cast<float>(static_cast<double>(starts[k].second) + dy));
  }
  EXPECT_EQ(k, 4);
}

// The edge itself is inside: only an origin strictly beyond it comes back at 0.
TEST_F(DriftTest, WrapsOnlyStrictlyBeyondTheEdge) {
  const std::vector<double> steps = NextValues(2);
  const double dy = steps[0];
  const double dx = steps[1];
  ASSERT_GT(dx, 0.001);
  ASSERT_GT(dy, 0.001);
  // Starting one step short of the edge lands exactly on it.
  const float shortOfRight = static_cast<float>(1024 - dx);
  const float shortOfBottom = static_cast<float>(768 - dy);
  ASSERT_EQ(static_cast<float>(static_cast<double>(shortOfRight) + dx), 1024.0f);
  ASSERT_EQ(static_cast<float>(static_cast<double>(shortOfBottom) + dy), 768.0f);

  struct Case {
    const char* name;
    float x, y;
    float expectedX, expectedY;
  };
  const Case cases[] = {
      {"lands on both edges", shortOfRight, shortOfBottom, 1024, 768},
      {"starts on the right edge", 1024, 100, 0, static_cast<float>(100 + dy)},
      {"starts on the bottom edge", 100, 768, static_cast<float>(100 + dx), 0},
      {"starts on the corner", 1024, 768, 0, 0},
      {"far beyond", 5000, -3, 0, static_cast<float>(-3 + dy)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ResetSharedRandom();
    const Ref<iPoly> s = Chain({{c.x, c.y}});
    demo::Drift(s.get(), 1024, 768);
    EXPECT_EQ(s->x, c.expectedX);
    EXPECT_EQ(s->y, c.expectedY);
    EXPECT_EQ(s->angle, 1.0f);
  }
}

TEST_F(DriftTest, TurnsOneDegreeUntilTheFloatSumStopsChanging) {
  struct Case {
    float angle, expected;
  };
  // 2^24 + 1 is not a float: from 2^24 on the sum rounds back and the turn stops.
  const Case cases[] = {
      {0, 1},        {359, 360}, {720.5f, 721.5f}, {16777215, 16777216}, {16777216, 16777216},
      {1e30f, 1e30f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const Ref<iPoly> s = Chain({{500, 400}});
    s->SetRotation(c.angle);
    const Ref<iPoly> expected = s->Duplicate();
    expected->SetRotation(c.expected);
    demo::Drift(s.get(), 1024, 768);
    EXPECT_EQ(s->angle, c.expected);
    for (int i = 0; i < s->count; ++i) {
      EXPECT_EQ(s->vx[i], expected->vx[i]) << i;
      EXPECT_EQ(s->vy[i], expected->vy[i]) << i;
    }
  }
}

TEST_F(DriftTest, PinMovesOnlyTheHead) {
  const Ref<iPoly> head = Chain({{10, 10}, {20, 20}});
  demo::Pin(head.get(), -35, 1023);
  EXPECT_EQ(head->x, -35.0f);
  EXPECT_EQ(head->y, 1023.0f);
  EXPECT_EQ(head->nextiPoly->x, 20.0f);
  EXPECT_EQ(head->nextiPoly->y, 20.0f);
  demo::Pin(nullptr, 1, 1);
}

// The positions and angles of every shape but the head, in chain order.
std::vector<std::array<float, 3>> PlacesBehindTheHead(const demo::World& world) {
  std::vector<std::array<float, 3>> places;
  for (iPoly* s = world.head->nextiPoly.get(); s; s = s->nextiPoly.get())
    places.push_back({s->x, s->y, s->angle});
  return places;
}

// Every shape's position, angle and outline, as bits.
std::vector<uint32_t> PoseBits(iPoly* head) {
  std::vector<uint32_t> bits;
  const auto add = [&bits](float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    bits.push_back(b);
  };
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    add(s->x);
    add(s->y);
    add(s->angle);
    for (int32_t i = 0; i < s->count; ++i) {
      add(s->vx[i]);
      add(s->vy[i]);
    }
    for (int32_t i = 0; i < s->ccount; ++i) {
      add(s->cvx[i]);
      add(s->cvy[i]);
    }
  }
  return bits;
}

// The drift in blocks draws what Drift draws, in its order, and leaves every shape where Drift
// leaves it, bit for bit, on any number of threads; crowds on both sides of the threaded size,
// over many frames so that the turns and wraps of later frames are compared too.
TEST(DriftInBlocksTest, LeavesTheCrowdAndTheGeneratorAsDriftDoes) {
  const Ref<iPoly> prototype = demo::BuildPrototype();
  for (const int shapes : {1, 300, tuning::THREADED_SHAPES - 1, 3 * tuning::THREADED_SHAPES + 5}) {
    for (const int32_t threads : {1, 2, 4, 7}) {
      SCOPED_TRACE(testing::Message() << shapes << " shapes, " << threads << " threads");
      platform::ResetSharedRandom();
      const Ref<iPoly> plain = demo::BuildCrowd(*prototype, shapes, 300, 200);
      platform::ResetSharedRandom();
      const Ref<iPoly> blocks = demo::BuildCrowd(*prototype, shapes, 300, 200);
      ThreadPool pool(threads);
      std::vector<demo::DriftStep> steps;
      for (int frame = 0; frame < 3; ++frame) {
        platform::Random& shared = platform::SharedRandom();
        const int32_t start = shared.State();
        demo::Drift(plain.get(), 300, 200);
        const int32_t afterPlain = shared.State();
        shared = platform::Random(start);
        frameTasks = &pool;
        demo::DriftInBlocks(blocks.get(), 300, 200, &steps);
        frameTasks = nullptr;
        ASSERT_EQ(shared.State(), afterPlain) << "frame " << frame;
        ASSERT_EQ(PoseBits(blocks.get()), PoseBits(plain.get())) << "frame " << frame;
      }
    }
  }
}

// A paused frame keeps the crowd where it was and draws no random number, so the drift goes
// on after it exactly as if the paused frames had never been; the head still takes the pointer.
TEST(WorkFrameTest, APausedFrameDrawsNothingAndMovesOnlyTheHead) {
  std::vector<uint8_t> hits;
  demo::World world = demo::BuildWorld(40, 1024, 768);
  demo::WorkFrame(world, {5, 6, false, {}, nullptr}, false, &hits);
  const int32_t state = platform::SharedRandom().State();
  const auto before = PlacesBehindTheHead(world);
  for (int frame = 0; frame < 3; ++frame)
    demo::WorkFrame(world, {70, 80, true, {}, nullptr}, false, &hits);
  EXPECT_EQ(platform::SharedRandom().State(), state);
  EXPECT_EQ(world.head->x, 70.0f);
  EXPECT_EQ(world.head->y, 80.0f);
  EXPECT_EQ(PlacesBehindTheHead(world), before);
  EXPECT_EQ(hits.size(), 40u);
  demo::WorkFrame(world, {5, 6, false, {}, nullptr}, false, &hits);
  const auto paused = PlacesBehindTheHead(world);
  demo::EndWorld(&world);

  // The same crowd, built again, with the two running frames and no pause between them.
  demo::World twin = demo::BuildWorld(40, 1024, 768);
  demo::WorkFrame(twin, {5, 6, false, {}, nullptr}, false, &hits);
  demo::WorkFrame(twin, {5, 6, false, {}, nullptr}, false, &hits);
  EXPECT_EQ(PlacesBehindTheHead(twin), paused);
  demo::EndWorld(&twin);
}

}  // namespace
