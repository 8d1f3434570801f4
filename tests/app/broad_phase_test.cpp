// The demo's broad phase over the zone table: which shapes it finds touching, what it tests,
// and that it answers as the plain walk of each shape's nine zones would.
#include "shapes/broad_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/demo.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "shapes/zone.h"
#include "tests/app/plain_pass.h"

using namespace polyglow;

namespace {

struct Position {
  float x, y;
};

class BroadPhaseTest : public testing::Test {
 protected:
  void SetUp() override {
    zoneTable = MakeRef<THashTable>();
    intersectX = 0;
    intersectY = 0;
  }

  // A zone chain runs backwards along the shape chain, so the two form counted cycles; cut
  // them, or every scene outlives its test.
  void TearDown() override {
    for (const Ref<iPoly>& head : scenes_) demo::ReleaseZones(head.get());
    zoneTable = nullptr;
  }

  // Unrotated squares, chained in the given order (the first at the head), then partitioned.
  Ref<iPoly> Scene(const std::vector<Position>& positions) {
    Ref<iPoly> head;
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
      Ref<iPoly> s = prototype->Duplicate();
      s->SetPosition(it->x, it->y);
      s->nextiPoly = head;
      head = s;
    }
    iPoly::Partition(head.get());
    scenes_.push_back(head);
    return head;
  }

  std::vector<uint8_t> Hits(iPoly* head) {
    broadPhase.Update(head);
    return {broadPhase.Hits().begin(), broadPhase.Hits().end()};
  }

  BroadPhase broadPhase{BroadPhase::OVER_ZONE_TABLE};

  Ref<iPoly> prototype = demo::BuildPrototype();
  std::vector<Ref<iPoly>> scenes_;
};

// Two squares touch when one is offset by (13, 7) or (13, 11): an edge of each then crosses an
// edge of the other. Offsets of 30 or more in both axes keep the bounding circles apart.
TEST_F(BroadPhaseTest, FindsTouchingPairsInAndAcrossZones) {
  struct Case {
    const char* name;
    std::vector<Position> positions;
    std::vector<uint8_t> hits;
  };
  const Case cases[] = {
      {"alone", {{100, 100}}, {0}},
      {"same zone", {{100, 100}, {113, 107}}, {1, 1}},
      {"across a column border", {{35, 20}, {48, 27}}, {1, 1}},
      {"across a row border", {{20, 35}, {27, 48}}, {1, 1}},
      {"diagonally across a zone corner", {{35, 35}, {48, 46}}, {1, 1}},
      {"other diagonal", {{45, 35}, {32, 46}}, {1, 1}},
      {"neighbour zones but apart", {{100, 100}, {135, 135}}, {0, 0}},
      {"one hit by two", {{100, 100}, {113, 107}, {87, 93}}, {1, 1, 1}},
      {"among strangers", {{100, 100}, {113, 107}, {300, 300}, {500, 100}}, {1, 1, 0, 0}},
      // Left of the window a column runs from -80 to -40 exclusive; -40 < x < 0 is column 0.
      {"left of the window", {{-30, 20}, {-43, 27}}, {1, 1}},
      {"above the window", {{20, -30}, {27, -43}}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Ref<iPoly> head = Scene(c.positions);
    EXPECT_EQ(Hits(head.get()), c.hits);
  }
}

// The radius is computed at a shape's first circle test: a shape whose radius stays 0 met no
// other shape in the pass. Collide with itself makes no circle test.
TEST_F(BroadPhaseTest, TestsOnlyTheThreeByThreeBlockAroundEachShape) {
  // 100 -> column 2 and 190 -> column 4: two zones apart in x.
  const Ref<iPoly> twoZonesApart = Scene({{100, 100}, {190, 100}});
  Hits(twoZonesApart.get());
  EXPECT_EQ(twoZonesApart->radius, 0.0f);
  EXPECT_EQ(twoZonesApart->nextiPoly->radius, 0.0f);

  SetUp();
  const Ref<iPoly> neighbours = Scene({{100, 100}, {159, 159}});
  Hits(neighbours.get());
  EXPECT_GT(neighbours->radius, 15.0f);
  EXPECT_GT(neighbours->nextiPoly->radius, 15.0f);
}

// The last shape's turn is the last of the pass. It touches A (zone 1:1, looked up first) and
// B (zone 2:2, later); the crossing left behind is the one with B, so A did not end the walk.
TEST_F(BroadPhaseTest, AHitDoesNotEndTheWalk) {
  const Ref<iPoly> head = Scene({{70, 70}, {100, 100}, {85, 85}});
  EXPECT_EQ(Hits(head.get()), (std::vector<uint8_t>{1, 1, 1}));
  // Its right edge (x = 95) crosses B's top edge (y = 90).
  EXPECT_FLOAT_EQ(intersectX, 95);
  EXPECT_FLOAT_EQ(intersectY, 90);
}

TEST_F(BroadPhaseTest, WithoutAZoneTableUpdateMakesOne) {
  const Ref<iPoly> head = Scene({{100, 100}, {113, 107}});
  zoneTable = nullptr;
  EXPECT_EQ(Hits(head.get()), (std::vector<uint8_t>{1, 1}));
  ASSERT_TRUE(zoneTable);
  EXPECT_EQ(zoneTable->count(), 1);
  EXPECT_EQ(Hits(nullptr), std::vector<uint8_t>{});
  EXPECT_TRUE(broadPhase.Pairs().empty());
}

// The demo's crowd, updated as in a frame: once its arrays have grown, an Update makes no heap
// allocation beyond its Partition's (the zone table's slot arrays), and the zone-ordered walk
// is the one that answers. (The plain walk would give the same flags, only slower: nothing
// else would notice if it took over.)
TEST_F(BroadPhaseTest, TheCrowdsUpdateIsZoneOrderedAndAllocatesNothing) {
  platform::ResetSharedRandom();
  const Ref<iPoly> head = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
  scenes_.push_back(head);
  broadPhase.Update(head.get());  // computes the radii
  broadPhase.Update(head.get());
  ASSERT_TRUE(broadPhase.ZoneOrdered());
  ASSERT_TRUE(broadPhase.EdgesLaidOut());

  const int64_t beforePartition = platform::AllocationCount();
  iPoly::Partition(head.get());
  const int64_t partition = platform::AllocationCount() - beforePartition;
  const int64_t before = platform::AllocationCount();
  broadPhase.Update(head.get());
  EXPECT_EQ(platform::AllocationCount() - before, partition);
  EXPECT_TRUE(broadPhase.ZoneOrdered());
  EXPECT_TRUE(broadPhase.Validate());

  const std::span<const uint8_t> hits = broadPhase.Hits();
  EXPECT_EQ(hits.size(), 301u);
  int touching = 0;
  for (const uint8_t hit : hits) touching += hit;
  // 301 squares over the window: some touch, most do not.
  EXPECT_GT(touching, 0);
  EXPECT_LT(touching, 150);
}

// The pass as plainly written: for each shape the nine zones' chains looked up one key at a
// time, and Collide called for every shape on them. The pass builds its keys by column and row
// and passes over itself and circles apart without the call; both must leave every figure the
// same, the radii that Collide computes on first use included.
struct PlainOutcome {
  std::vector<uint8_t> hits;
  float x, y;
  std::vector<float> radii;
};

PlainOutcome PlainPass(iPoly* head) {
  PlainOutcome out;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    out.hits.push_back(tests::PlainTurnHits(*s) ? 1 : 0);
  }
  out.x = intersectX;
  out.y = intersectY;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) out.radii.push_back(s->radius);
  return out;
}

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Runs the plain pass and the broad phase from the same start and compares hits, the last
// crossing and the radii bit for bit, and the pairs with the hits; `minTouching` makes sure the
// scene exercised hits at all. The radii are set back between the runs, so that radii still 0
// are computed by both.
void ExpectTheSameAsThePlainPass(iPoly* head, BroadPhase& broadPhase, int minTouching) {
  std::vector<float> radiiBefore;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) radiiBefore.push_back(s->radius);
  const auto restoreRadii = [&] {
    size_t n = 0;
    for (iPoly* s = head; s; s = s->nextiPoly.get()) s->radius = radiiBefore[n++];
  };
  iPoly::Partition(head);
  intersectX = intersectY = -1.0f;
  const PlainOutcome expected = PlainPass(head);
  restoreRadii();
  std::vector<uint8_t> hits;
  // Twice: what one update leaves on the shapes must not steer the next.
  for (const char* pass : {"first update", "second update"}) {
    SCOPED_TRACE(pass);
    intersectX = intersectY = -1.0f;
    broadPhase.Update(head);
    EXPECT_TRUE(broadPhase.Validate());
    hits.assign(broadPhase.Hits().begin(), broadPhase.Hits().end());
    EXPECT_EQ(hits, expected.hits);
    std::vector<uint8_t> paired(hits.size(), 0);
    for (const ShapePair& pair : broadPhase.Pairs()) {
      ASSERT_LT(pair.first, pair.second);
      ASSERT_LT(pair.second, hits.size());
      paired[pair.first] = paired[pair.second] = 1;
    }
    EXPECT_EQ(paired, hits);
    EXPECT_EQ(Bits(intersectX), Bits(expected.x));
    EXPECT_EQ(Bits(intersectY), Bits(expected.y));
    size_t n = 0;
    for (iPoly* s = head; s; s = s->nextiPoly.get(), ++n) {
      ASSERT_EQ(Bits(s->radius), Bits(expected.radii[n])) << n;
    }
  }
  int touching = 0;
  for (uint8_t hit : hits) touching += hit;
  EXPECT_GT(touching, minTouching);
}

TEST_F(BroadPhaseTest, TestsTheSameShapesAsThePlainPass) {
  std::vector<Position> positions;
  for (int n = 0; n < 400; ++n) {
    // Crowded, some on zone borders, some off the window, negative zones included.
    positions.push_back({static_cast<float>((n * 37) % 300) - 20.0f + (n % 7) * 0.5f,
                         static_cast<float>((n * 53) % 260) - 40.0f + (n % 5) * 10.0f});
  }
  positions[17] = {std::numeric_limits<float>::quiet_NaN(), 50.0f};
  positions[18] = {std::numeric_limits<float>::infinity(), 50.0f};
  const Ref<iPoly> head = Scene(positions);
  std::vector<iPoly*> shapes;
  for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) shapes.push_back(s);
  for (size_t n = 0; n < shapes.size(); ++n) {
    shapes[n]->SetRotation(static_cast<float>(n * 13 % 90));
    if (n % 11 == 0) shapes[n]->visible[2] = 0.0f;  // a gap in the drawn outline
  }
  // Radii still to compute on a tenth of the crowd, on both sides of the tests.
  auto resetRadii = [&] {
    for (size_t n = 0; n < shapes.size(); n += 10) shapes[n]->radius = 0.0f;
  };
  resetRadii();
  // The infinity puts the zones too far apart for the zone-ordered layout: the plain walk.
  intersectX = intersectY = -1.0f;
  const PlainOutcome expected = PlainPass(head.get());
  resetRadii();
  intersectX = intersectY = -1.0f;
  const std::vector<uint8_t> hits = Hits(head.get());
  ASSERT_FALSE(broadPhase.ZoneOrdered());
  EXPECT_TRUE(broadPhase.Validate());

  EXPECT_EQ(hits, expected.hits);
  EXPECT_EQ(Bits(intersectX), Bits(expected.x));
  EXPECT_EQ(Bits(intersectY), Bits(expected.y));
  for (size_t n = 0; n < shapes.size(); ++n) {
    EXPECT_EQ(Bits(shapes[n]->radius), Bits(expected.radii[n])) << n;
  }
  int touching = 0;
  for (uint8_t hit : hits) touching += hit;
  EXPECT_GT(touching, 50);
}

// Gives every shape the given scale and rotation and its radius, and updates: with every
// radius known the broad phase answers zone by zone.
void TransformAndUpdate(iPoly* head, BroadPhase& broadPhase, const std::vector<float>& scales,
                        float turn) {
  int n = 0;
  for (iPoly* s = head; s; s = s->nextiPoly.get(), ++n) {
    s->SetTransform(turn * static_cast<float>(n), scales[n % scales.size()]);
    s->CalcRadius();
  }
  broadPhase.Update(head);
}

// Pairs of a small square (half side 5, radius 8.1) and a large one (half side 14, radius
// 20.8, the largest) whose edges cross across a zone border or a zone corner, the small one
// 17 pixels from the border, or 9 from both borders of the corner: farther than twice its own
// radius, nearer than its radius plus the large one's. Each pair lies alone, so a pair of
// neighbouring zones left out loses a hit. The borders at -40 and 40 bound the double-width zone 0.
// Last come lone bow ties, whose own edges cross: the walk must still pass over each shape itself.
TEST_F(BroadPhaseTest, FindsUnequalPairsAcrossEveryKindOfBorderAndCorner) {
  std::vector<Position> positions;
  const float borders[] = {-200.0f, -40.0f, 40.0f, 200.0f};
  for (int k = 0; k < 4; ++k) {
    for (const float side : {-1.0f, 1.0f}) {
      // Small then large: across a column border, then across a row border.
      const float middle = 500.0f + 120.0f * static_cast<float>(k) + 60.0f * side + 20.0f;
      positions.push_back({borders[k] + 17.0f * side, middle});
      positions.push_back({borders[k] - side, middle + 3.0f});
      positions.push_back({middle, borders[k] + 17.0f * side});
      positions.push_back({middle + 3.0f, borders[k] - side});
    }
  }
  for (int k = 0; k < 16; ++k) {
    const float x = borders[k % 4], y = borders[k / 4];
    const float dx = k % 2 ? 1.0f : -1.0f, dy = k % 4 < 2 ? 1.0f : -1.0f;
    positions.push_back({x + 9.0f * dx, y + 9.0f * dy});
    positions.push_back({x - dx, y - 2.0f * dy});
  }
  std::vector<uint8_t> hits(positions.size(), 1);
  for (const float x : {-100.0f, 0.0f, 100.0f}) {
    positions.push_back({x, 1000.0f});
    hits.push_back(0);
  }
  const Ref<iPoly> head = Scene(positions);
  iPoly* s = head.get();
  for (size_t n = 0; n + 3 < positions.size(); ++n) s = s->nextiPoly.get();
  for (; s; s = s->nextiPoly.get()) {
    std::swap(s->vx[1], s->vx[2]);
    std::swap(s->vy[1], s->vy[2]);
  }
  TransformAndUpdate(head.get(), broadPhase, {0.5f, 1.4f}, 0.0f);
  ASSERT_TRUE(broadPhase.ZoneOrdered());
  ASSERT_TRUE(broadPhase.Validate());
  intersectX = intersectY = -1.0f;
  EXPECT_EQ(PlainPass(head.get()).hits, hits);
  ExpectTheSameAsThePlainPass(head.get(), broadPhase, static_cast<int>(positions.size()) - 4);
}

// The same over a crowd of three sizes and many turns around the origin, where zones of every
// kind meet.
TEST_F(BroadPhaseTest, FindsWhatThePlainPassFindsInACrowdOfThreeSizes) {
  std::vector<Position> positions;
  for (int n = 0; n < 600; ++n) {
    positions.push_back({static_cast<float>((n * 37) % 330) - 165.0f + (n % 9) * 0.25f,
                         static_cast<float>((n * 53) % 290) - 145.0f + (n % 4) * 0.5f});
  }
  const Ref<iPoly> head = Scene(positions);
  TransformAndUpdate(head.get(), broadPhase, {0.4f, 0.7f, 1.0f}, 13.0f);
  ASSERT_TRUE(broadPhase.ZoneOrdered());
  ExpectTheSameAsThePlainPass(head.get(), broadPhase, 200);
}

// After the zones are released each shape is held by one reference, its predecessor's link
// (the head by the caller's), so dropping the head frees the whole crowd.
TEST_F(BroadPhaseTest, ReleasingTheZonesLeavesEachShapeOneOwner) {
  platform::ResetSharedRandom();
  Ref<iPoly> head = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
  iPoly::Partition(head.get());
  ASSERT_GT(head->RefCount(), 1);
  demo::ReleaseZones(head.get());
  EXPECT_EQ(zoneTable->IsEmpty(), 1);
  int shapes = 0;
  for (iPoly* s = head.get(); s; s = s->nextiPoly.get(), ++shapes) {
    EXPECT_EQ(s->RefCount(), 1) << shapes;
    EXPECT_EQ(s->nextZoneiPoly, nullptr) << shapes;
  }
  EXPECT_EQ(shapes, 301);
}

// Far from the window the column parts' hashes come from the packed numbers' records up to
// column 999 and are computed afresh past it: shapes on both sides of that limit, and of -999, in
// clusters that straddle zone borders, must meet the same neighbours as in the plain pass.
TEST_F(BroadPhaseTest, FindsTheSameShapesOnBothSidesOfTheTabledColumns) {
  std::vector<Position> positions;
  for (const float edge : {39960.0f, -39960.0f, 400000.0f, -400000.0f}) {
    for (int n = 0; n < 60; ++n) {
      positions.push_back({edge + static_cast<float>((n * 37) % 120) - 60.0f,
                           static_cast<float>((n * 53) % 100) - 50.0f});
    }
  }
  const Ref<iPoly> head = Scene(positions);
  ExpectTheSameAsThePlainPass(head.get(), broadPhase, 40);
}

// With every radius known each pair is tested once, and both learn of the hit: here too when
// one of the two lies in a block whose keys are written out (column or row 999, whose block
// reaches 1000) and the other does not (998), with either of them first in the chain. Each
// pair lies alone, so a hit not passed on is lost.
TEST_F(BroadPhaseTest, TestingEachPairOnceFindsTheSameShapesOnBothSidesOfTheTabledColumns) {
  for (const bool alongColumns : {true, false}) {
    SCOPED_TRACE(alongColumns ? "columns 998 and 999" : "rows 998 and 999");
    SetUp();
    std::vector<Position> positions;
    for (int k = 0; k < 8; ++k) {
      const float across = 200.0f * static_cast<float>(k);
      const float packed = 39950.0f, written = 39965.0f;
      const bool writtenFirst = k % 2 == 1;
      const float first = writtenFirst ? written : packed, second = writtenFirst ? packed : written;
      if (alongColumns) {
        positions.push_back({first, across});
        positions.push_back({second, across + 3.0f});
      } else {
        positions.push_back({across, first});
        positions.push_back({across + 3.0f, second});
      }
    }
    const Ref<iPoly> head = Scene(positions);
    TransformAndUpdate(head.get(), broadPhase, {1.0f}, 17.0f);
    ASSERT_TRUE(broadPhase.ZoneOrdered());
    ASSERT_TRUE(broadPhase.Validate());
    intersectX = intersectY = -1.0f;
    EXPECT_EQ(PlainPass(head.get()).hits, std::vector<uint8_t>(positions.size(), 1));
    ExpectTheSameAsThePlainPass(head.get(), broadPhase, static_cast<int>(positions.size()) - 1);
  }
}

// A crowd filling more than 32,768 zones, whose table outgrows the caches and whose Partition
// fetches ahead: every figure as in the plain pass, with the radii still to compute and with
// all of them known when the table is filed.
TEST_F(BroadPhaseTest, FindsTheSameShapesInALargeCrowd) {
  std::vector<Position> positions;
  for (int n = 0; n < 40000; ++n) {
    // A pair in each zone of a 200 x 200 block, every seventh pair across a zone border.
    const float x = static_cast<float>((n % 200) * 40 + (n % 7 == 0 ? 35 : 12));
    const float y = static_cast<float>((n / 200) * 40 + 12);
    positions.push_back({x, y});
    positions.push_back({x + 13.0f, y + (n % 3 == 0 ? 40.0f : 7.0f)});
  }
  const Ref<iPoly> head = Scene(positions);
  ASSERT_GE(zoneTable->last() + 1, 1 << 17);
  ExpectTheSameAsThePlainPass(head.get(), broadPhase, 40000);
  TransformAndUpdate(head.get(), broadPhase, {1.0f}, 0.0f);
  ASSERT_TRUE(broadPhase.ZoneOrdered());
  ExpectTheSameAsThePlainPass(head.get(), broadPhase, 40000);
}

// Random crowds of the demo's squares, turned and scaled at random, frame after frame as the
// crowd grows and shrinks, some of them far out or not finite, every other crowd with a tenth
// of its radii still 0, against the plain pass: the same hits, crossing and radii bit for bit,
// twice on each crowd. `current` says whether the crowd is one the zone-ordered layout
// answers, so that the comparison is sure to have exercised it.
TEST_F(BroadPhaseTest, RandomCrowdsGiveWhatThePlainPassGives) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int shapes;
    float width;
    std::vector<Position> odd;  // placed over the first shapes of the chain
    bool current;
    float left = -60.0f;                // where the crowd starts, in x
    void (*reshape)(iPoly&) = nullptr;  // applied to every seventh shape
  };
  // A collision outline of the drawn one's vertices (laid out like a drawn one), one of six
  // (which the filing cannot lay out), and a drawn outline with a gap.
  const auto collisionOutline = [](iPoly& s) {
    for (int32_t k = 0; k < s.count; ++k) s.AddCollisionVertex(s.vx[k] * 1.1f, s.vy[k]);
  };
  const auto sixVertices = [](iPoly& s) {
    for (int32_t k = 0; k < s.count; ++k) s.AddCollisionVertex(s.vx[k], s.vy[k]);
    s.AddCollisionVertex(s.vx[1], s.vy[1]);
  };
  const auto gap = [](iPoly& s) { s.visible[2] = 0.0f; };
  const Case cases[] = {
      {"the demo's crowd", 301, 1024, {}, true},
      {"dense", 600, 300, {}, true},
      {"grown", 3010, 3200, {}, true},
      {"shrunk", 40, 1024, {}, true},
      {"one shape", 1, 100, {}, true},
      {"around the origin", 500, 400, {{-39.5f, -0.5f}, {-40.0f, 0.0f}}, true},
      {"a NaN", 301, 1024, {{nan, 50}, {50, nan}}, true},
      {"across the last packed column", 301, 1024, {}, true, 39500.0f},
      {"far from one another", 301, 1024, {{39990, 39990}, {39975, 39980}}, false},
      {"an infinity", 301, 1024, {{inf, 50}, {-inf, 50}}, false},
      {"huge coordinates", 301, 1024, {{3e9f, 4e9f}, {3e9f + 1, 4e9f}, {-1e30f, 0}}, false},
      {"collision outlines", 600, 300, {}, true, -60.0f, collisionOutline},
      {"six-vertex outlines", 600, 300, {}, true, -60.0f, sixVertices},
      {"gaps in outlines", 600, 300, {}, true, -60.0f, gap},
  };
  std::mt19937 random(1301);
  bool radiiUnknown = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    radiiUnknown = !radiiUnknown;
    SCOPED_TRACE(radiiUnknown ? "radii still 0" : "every radius known");
    std::uniform_real_distribution<float> across(c.left, c.left + c.width);
    std::uniform_real_distribution<float> down(-60.0f, c.width * 0.75f);
    std::uniform_real_distribution<float> turn(0.0f, 360.0f), scale(0.5f, 1.5f);
    std::vector<Position> positions;
    for (int n = 0; n < c.shapes; ++n) positions.push_back({across(random), down(random)});
    for (size_t n = 0; n < c.odd.size(); ++n) positions[n] = c.odd[n];
    const Ref<iPoly> head = Scene(positions);
    int n = 0;
    for (iPoly* s = head.get(); s; s = s->nextiPoly.get(), ++n) {
      s->SetTransform(turn(random), scale(random));
      if (c.reshape != nullptr && n % 7 == 0) c.reshape(*s);
      s->CalcRadius();
      if (radiiUnknown && n % 10 == 3) s->radius = 0.0f;
    }
    ExpectTheSameAsThePlainPass(head.get(), broadPhase, c.shapes > 100 ? 2 : -1);
    EXPECT_EQ(broadPhase.ZoneOrdered(), c.current);
    if (c.current) {
      EXPECT_EQ(broadPhase.EdgesLaidOut(), c.reshape != +sixVertices);
    }
  }
}

// What an Update found stays its answer whatever is done to the shapes or the table after it,
// until the next Update, which answers for the shapes as they stand then; the full check sees
// each change. Among them the outline edited after filing: the two squares touch, and once one
// has a collision outline of its centre alone, which has no edges, they no longer do.
TEST_F(BroadPhaseTest, AnswersAreTheUpdatesUntilTheNext) {
  struct Case {
    const char* name;
    std::function<void(iPoly& head)> change;
  };
  const Case cases[] = {
      // Moved onto the second shape, which it then touches.
      {"a shape moved", [](iPoly& head) { head.SetPosition(113, 107); }},
      {"a radius changed", [](iPoly& head) { head.radius = 40.0f; }},
      {"a shape turned", [](iPoly& head) { head.SetRotation(head.angle + 45.0f); }},
      {"a shape scaled", [](iPoly& head) { head.SetScale(2.0f); }},
      {"an outline edited",
       [](iPoly& head) { head.nextiPoly->nextiPoly->nextiPoly->AddCollisionVertex(0, 0); }},
      {"the table refilled", [](iPoly& head) { iPoly::Partition(&head); }},
      {"the table changed", [](iPoly&) { zoneTable->Insert(u"9:9", nullptr); }},
      {"a shape added to the chain",
       [](iPoly& head) {
         iPoly* tail = &head;
         while (tail->nextiPoly) tail = tail->nextiPoly.get();
         tail->nextiPoly = head.nextiPoly->Duplicate();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Ref<iPoly> head = Scene({{300, 300}, {100, 100}, {200, 100}, {213, 107}});
    for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) s->CalcRadius();
    const std::vector<uint8_t> filed = Hits(head.get());
    ASSERT_EQ(filed, (std::vector<uint8_t>{0, 0, 1, 1}));
    ASSERT_TRUE(broadPhase.Validate());
    c.change(*head);
    EXPECT_FALSE(broadPhase.Validate());
    EXPECT_TRUE(
        std::equal(filed.begin(), filed.end(), broadPhase.Hits().begin(), broadPhase.Hits().end()));
    iPoly::Partition(head.get());
    intersectX = intersectY = -1.0f;
    const PlainOutcome expected = PlainPass(head.get());
    intersectX = intersectY = -1.0f;
    EXPECT_EQ(Hits(head.get()), expected.hits);
    EXPECT_TRUE(broadPhase.Validate());
    EXPECT_EQ(Bits(intersectX), Bits(expected.x));
    EXPECT_EQ(Bits(intersectY), Bits(expected.y));
  }
}

// The full check catches what no figure of a shape shows: a zone chain (cut or looped) or a
// shape's key changed by hand, with the table and every shape's figures as filed.
TEST_F(BroadPhaseTest, TheFullCheckCatchesChainsAndKeysChangedByHand) {
  const Ref<iPoly> head = Scene({{100, 100}, {113, 107}, {300, 300}});
  for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) s->CalcRadius();
  broadPhase.Update(head.get());
  ASSERT_TRUE(broadPhase.Validate());
  iPoly& second = *head->nextiPoly;
  const Ref<iPoly> link = std::move(second.nextZoneiPoly);
  EXPECT_FALSE(broadPhase.Validate());
  // A zone chain turned into a loop that the head's walk enters but never reaches the head in.
  second.nextZoneiPoly = Ref<iPoly>(&second);
  EXPECT_FALSE(broadPhase.Validate());
  second.nextZoneiPoly = link;
  ASSERT_TRUE(broadPhase.Validate());
  const Text key = head->key;
  head->key = u"7:7";
  EXPECT_FALSE(broadPhase.Validate());
  head->key = key;
  ASSERT_TRUE(broadPhase.Validate());
}

// Dropping the broad phase cuts the zone chains it filed, so that the crowd goes with its last
// reference: every byte comes back, whichever of the two goes first, and also when the zone
// links were cut by hand before the crowd went.
TEST_F(BroadPhaseTest, DroppingTheBroadPhaseAndTheCrowdFreesEverything) {
  for (const std::string_view order : {"crowd first", "broad phase first", "links cut by hand"}) {
    SCOPED_TRACE(order);
    zoneTable = MakeRef<THashTable>();
    const int64_t before = platform::MemoryFigure();
    platform::ResetSharedRandom();
    Ref<iPoly> head = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
    auto own = std::make_unique<BroadPhase>(BroadPhase::OVER_ZONE_TABLE);
    own->Update(head.get());
    ASSERT_GT(zoneTable->count(), 0);
    if (order == "links cut by hand") {
      for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) s->nextZoneiPoly = nullptr;
    }
    if (order == "broad phase first") own = nullptr;
    head = nullptr;
    own = nullptr;
    EXPECT_EQ(zoneTable->count() - zoneTable->dummies(), 0);
    // The table keeps its grown slot array; a new one gives it back.
    zoneTable = MakeRef<THashTable>();
    EXPECT_EQ(platform::MemoryFigure(), before);
  }
}

}  // namespace
