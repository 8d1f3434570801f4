// The soak's own checks: a short soak keeps every rule, the watcher notices each kind of broken
// crowd, and the turn stops exactly at 2^24, which a soak starting from the demo's angles below
// 360 would reach only after some 16.7 million frames.
#include "tests/hardening/soak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/demo.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "tests/hardening/hardening_support.h"

using namespace polyglow;

namespace {

constexpr float TURN_LIMIT = 16777216.0f;  // 2^24

TEST(Soak, ShortRunKeepsEveryRule) {
  soak::Options options;
  options.frames = soak::SETTLE_FRAME + 500;
  options.maxResidentKb = 0;
  const soak::Report report = soak::Run(options);
  EXPECT_EQ(report.failure, "");
  EXPECT_EQ(report.frames, options.frames);
  EXPECT_GT(report.hits, 0) << "the collision pass finds the crowd's collisions";
  EXPECT_GT(report.memoryAtSettle, 0);
  EXPECT_GE(report.memoryHighAfterSettle, 0);
  EXPECT_LE(report.memoryHighAfterSettle, report.memoryAtSettle + soak::MEMORY_SLACK);
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { world = demo::BuildWorld(demo::CROWD_SIZE, demo::WIDTH, demo::HEIGHT); }
  void TearDown() override { demo::EndWorld(&world); }

  demo::World world;
  Ref<iPoly>& crowd = world.head;
  std::vector<uint8_t> hits;
};

TEST_F(WatcherTest, NoticesEachBrokenRule) {
  struct Case {
    const char* name;
    const char* complaint;  // part of the message the watcher must give; empty: none
    std::function<void(iPoly& head, iPoly& other)> breakIt;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"nothing broken", "", [](iPoly&, iPoly&) {}},
      {"x NaN", "x is not finite", [nan](iPoly&, iPoly& s) { s.x = nan; }},
      {"y infinite", "y is not finite", [](iPoly&, iPoly& s) { s.y = INFINITY; }},
      {"x beyond the right edge", "x is off the screen",
       [](iPoly&, iPoly& s) { s.x = demo::WIDTH + 2; }},
      {"y above the top", "y is off the screen", [](iPoly&, iPoly& s) { s.y = -0.5f; }},
      {"the head away from the pointer", "the head", [](iPoly& head, iPoly&) { head.x = 1; }},
      {"a turn missed", "did not turn", [](iPoly&, iPoly& s) { s.angle -= 1; }},
      {"the angle brought back into [0, 360)", "did not turn",
       [](iPoly&, iPoly& s) { s.angle = std::fmod(s.angle, 360.0f); }},
      {"a shape lost", "the chain changed",
       [](iPoly&, iPoly& s) {
         // Spliced out, not cut off: the rest of the chain stays where the teardown finds it.
         const Ref<iPoly> lost = s.nextiPoly;
         s.nextiPoly = lost->nextiPoly;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    soak::Watcher watcher(crowd.get(), demo::WIDTH, demo::HEIGHT);
    // A few hundred frames, so that angles have left [0, 360).
    for (int frame = 1; frame <= 400; ++frame) {
      soak::Frame(world, &hits);
      ASSERT_EQ(watcher.Check(crowd.get(), frame), "") << frame;
    }
    soak::Frame(world, &hits);
    iPoly& other = *crowd->nextiPoly->nextiPoly;
    c.breakIt(*crowd, other);
    const std::string complaint = watcher.Check(crowd.get(), 401);
    if (*c.complaint == '\0') {
      EXPECT_EQ(complaint, "");
    } else {
      EXPECT_NE(complaint.find(c.complaint), std::string::npos) << complaint;
    }
    TearDown();
  }
}

// Shapes whose angles reach 2^24 at different frames: each turns by exactly one degree a frame
// until its angle is 2^24, and from then on neither its angle nor a single bit of its outline
// changes, frame after frame. The watcher accepts the whole run.
TEST_F(WatcherTest, TheTurnStopsExactlyAt2To24) {
  const float starts[] = {16776960, 16777000, 16777100, 16777215, TURN_LIMIT};
  iPoly* s = crowd.get();
  for (float start : starts) {
    s->SetRotation(start);
    s = s->nextiPoly.get();
  }
  soak::Watcher watcher(crowd.get(), demo::WIDTH, demo::HEIGHT);
  const auto outlineOf = [](const iPoly& shape) {
    std::vector<float> outline(shape.vx.begin(), shape.vx.begin() + shape.count);
    outline.insert(outline.end(), shape.vy.begin(), shape.vy.begin() + shape.count);
    return outline;
  };
  std::vector<std::vector<float>> outlines;
  for (s = crowd.get(); outlines.size() < std::size(starts); s = s->nextiPoly.get()) {
    outlines.push_back(outlineOf(*s));
  }
  for (int frame = 1; frame <= 300; ++frame) {
    soak::Frame(world, &hits);
    ASSERT_EQ(watcher.Check(crowd.get(), frame), "") << frame;
    s = crowd.get();
    for (std::size_t k = 0; k < std::size(starts); ++k, s = s->nextiPoly.get()) {
      SCOPED_TRACE(::testing::Message() << "start " << starts[k] << ", frame " << frame);
      const double sum = static_cast<double>(starts[k]) + frame;
      ASSERT_EQ(s->angle, std::min<double>(sum, TURN_LIMIT));
      std::vector<float> outline = outlineOf(*s);
      if (sum > TURN_LIMIT) {
        ASSERT_EQ(outline, outlines[k]);
      }
      outlines[k] = std::move(outline);
    }
  }
}

}  // namespace
