// Faults that must get the sound behaviour, where the other areas' tests do not already reach
// them: shapes placed at non-finite or huge positions going through the partition and the whole
// collision pass, outlines without a single edge through every operation that reads an
// outline, and vertex counts written by hand past the arrays.
//
// Covered elsewhere and not repeated here: a double Remove (tests/shapes/pool_test.cpp), a
// scale of 0 or a non-finite angle or scale (tests/shapes/transform_test.cpp), walks of a table
// that changes under them and NextObject on a finished walk
// (tests/containers/hash_table_enum_test.cpp), the zone keys of non-finite coordinates
// (tests/containers/partition_test.cpp), no display (tests/window/window_test.cpp), and an
// image that does not decode (tests/platform/image_test.cpp, tests/app/glow_failure_test.cpp),
// and the faults of the programs themselves: screenshot targets, the trace's checks before its
// first frame and the soak's shortest runs (tool_fault_test.cpp), a demo with standard output
// closed (tests/window/window_test.cpp).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/demo.h"
#include "containers/hash_table.h"
#include "platform/graphics.h"
#include "shapes/broad_phase.h"
#include "shapes/draw.h"
#include "shapes/ipoly.h"
#include "tests/hardening/hardening_support.h"
#include "tests/shapes/shape_support.h"

using namespace polyglow;

namespace {

using shapes_test::MakeSquare;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float LARGEST = std::numeric_limits<float>::max();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

constexpr std::array<float, 4> UNTOUCHED = {-7.0f, -7.0f, -7.0f, -7.0f};

std::string Narrow(const Text& text) { return std::string(text.begin(), text.end()); }

// Drawing goes to graphics of the demo's size that draw nothing, with the glow image loaded, so
// that every glow line's geometry runs as in the demo.
class FaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(demo::LoadGlowImage(&error)) << error;
  }

  void SetUp() override {
    platform::HeadlessGraphics(demo::WIDTH, demo::HEIGHT);
    zoneTable = MakeRef<THashTable>();
    hitEdgeA = UNTOUCHED;
    hitEdgeB = UNTOUCHED;
  }

  void TearDown() override {
    zoneTable = nullptr;
    platform::EndGraphics();
  }

  // The broad phase over the zone table, then the crowd drawn, after which every colour must
  // be as it was.
  std::vector<uint8_t> PartitionAndPass(iPoly* head) {
    broadPhase_.Update(head);
    std::vector<uint8_t> hits(broadPhase_.Hits().begin(), broadPhase_.Hits().end());
    std::vector<int32_t> colors;
    for (iPoly* s = head; s; s = s->nextiPoly.get()) colors.push_back(s->color);
    DrawCrowd(head, hits);
    std::size_t k = 0;
    for (iPoly* s = head; s; s = s->nextiPoly.get(), ++k) EXPECT_EQ(s->color, colors[k]) << k;
    return hits;
  }

  BroadPhase broadPhase_{BroadPhase::OVER_ZONE_TABLE};
};

// Declared after the shapes' own references, so that it unlinks the zone chains before those go.
struct UnlinkAtEnd {
  iPoly* head;
  ~UnlinkAtEnd() {
    hardening::UnlinkZones(head);
    zoneTable = MakeRef<THashTable>();
  }
};

// A shape whose position is NaN, infinite or beyond the zones an Int can number is still filed
// under a defined zone, its neighbours' keys at the Int limits are built without overflow, it
// touches nothing, and the rest of the crowd goes on colliding as before.
TEST_F(FaultTest, NonFiniteAndHugePositionsArePartitionedAndPassed) {
  struct Case {
    const char* name;
    float x, y;
    const char* key;
  };
  const Case cases[] = {
      {"NaN x", NOT_A_NUMBER, 100, "0:2"},
      {"NaN y", 100, NOT_A_NUMBER, "2:0"},
      {"NaN both", NOT_A_NUMBER, NOT_A_NUMBER, "0:0"},
      {"+inf x", INF, 100, "2147483646:2"},
      {"-inf y", 100, -INF, "2:-2147483647"},
      {"+inf both", INF, INF, "2147483646:2147483646"},
      {"-inf both", -INF, -INF, "-2147483647:-2147483647"},
      {"largest floats", LARGEST, -LARGEST, "2147483646:-2147483647"},
      {"one zone past the Int range", 85899345920.0f, 85899345920.0f, "2147483646:2147483646"},
      {"2^36, inside the Int range", 68719476736.0f, -68719476736.0f, "1717986918:-1717986918"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two bad shapes share the bad zone; a good one sits in the NaN cases' zone; two good ones
    // touch each other.
    Ref<iPoly> bad = MakeSquare(c.x, c.y);
    Ref<iPoly> twin = MakeSquare(c.x, c.y);
    Ref<iPoly> near = MakeSquare(10, 100);
    Ref<iPoly> a = MakeSquare(100, 100);
    Ref<iPoly> b = MakeSquare(115, 115);
    hardening::ChainInOrder({bad.get(), twin.get(), near.get(), a.get(), b.get()});
    const UnlinkAtEnd unlink{bad.get()};

    const std::vector<uint8_t> hits = PartitionAndPass(bad.get());
    EXPECT_EQ(Narrow(bad->key), c.key);
    EXPECT_EQ(twin->key, bad->key);
    // The zone chain runs against the shape chain, so it ends with the twin and then the shape.
    std::vector<iPoly*> zone;
    for (iPoly* t = ObjectCast<iPoly>(zoneTable->ValueForKey(bad->key)); t;
         t = t->nextZoneiPoly.get()) {
      zone.push_back(t);
    }
    ASSERT_GE(zone.size(), 2u);
    EXPECT_EQ(zone[zone.size() - 2], twin.get());
    EXPECT_EQ(zone.back(), bad.get());
    EXPECT_EQ(hits, (std::vector<uint8_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(hitEdgeA, UNTOUCHED);
  }
}

// Outlines of no vertex or one, drawn or collision outline, go through every operation that
// reads an outline: the transforms, the radius, the circle test, both collision tests, the
// reach across a line, copying, drawing, the partition and the pass. None finds an edge.
TEST_F(FaultTest, OutlinesWithoutEdgesPassThroughEveryOperation) {
  struct Case {
    const char* name;
    int drawn;       // vertices of the drawn outline; 5 is the demo's square
    int collision;   // vertices of the collision outline
    bool anyVertex;  // the active outline has a vertex
  };
  const Case cases[] = {
      {"no vertex at all", 0, 0, false},
      {"one drawn vertex", 1, 0, true},
      {"one collision vertex, no drawn outline", 0, 1, true},
      {"one collision vertex under a square", 5, 1, true},
  };
  const float corners[5][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<iPoly> s = iPoly::Create(0, 0);
    for (int k = 0; k < c.drawn; ++k) {
      const auto& v = c.drawn == 1 ? corners[2] : corners[k];
      s->AddVertex(v[0], v[1], 1, -1);
    }
    for (int k = 0; k < c.collision; ++k) s->AddCollisionVertex(3, 4);
    s->SetPosition(100, 100);

    s->SetRotation(30);
    s->SetScale(2);
    s->SetTransform(45, 3);
    s->CalcRadius();
    EXPECT_EQ(s->radius > 0, c.anyVertex);

    Ref<iPoly> square = MakeSquare(100, 100);
    Ref<iPoly> beside = MakeSquare(108, 104);
    intersectX = intersectY = -7.0f;
    s->CircleOverlap(*square);
    EXPECT_EQ(s->Collide(*square, 1), 0);
    EXPECT_EQ(square->Collide(*s, 1), 0);
    EXPECT_EQ(s->Collide(*beside, 1), 0);
    EXPECT_EQ(s->CollideLine(0, 100, 200, 100), 0);
    EXPECT_EQ(s->CollideLine(100, 0, 100, 200), 0);
    EXPECT_EQ(intersectX, -7.0f);
    EXPECT_EQ(hitEdgeA, UNTOUCHED);

    const float depth = s->InsideDistance(0, 101, 200, 101, 100, 300);
    EXPECT_GE(depth, 0.0f);
    if (!c.anyVertex) {
      EXPECT_EQ(depth, 0.0f);
    }

    Ref<iPoly> copy = s->Duplicate();
    EXPECT_EQ(copy->count, s->count);
    EXPECT_EQ(copy->ccount, s->ccount);
    s->Draw();
    copy->Draw();

    hardening::ChainInOrder({s.get(), copy.get(), square.get()});
    const UnlinkAtEnd unlink{s.get()};
    const std::vector<uint8_t> hits = PartitionAndPass(s.get());
    EXPECT_EQ(hits, (std::vector<uint8_t>{0, 0, 0}));
  }
}

// The fields are public, and a count set by hand can run past the arrays. Every loop over an
// outline stops at the arrays' end instead of reading beyond them.
TEST_F(FaultTest, CountsPastTheArraysStopAtTheirEnd) {
  Ref<iPoly> s = MakeSquare(100, 100);
  s->count = 1000;
  Ref<iPoly> other = MakeSquare(108, 104);
  other->AddCollisionVertex(-10, -10);
  other->AddCollisionVertex(10, 10);
  other->ccount = 1000;

  s->SetRotation(10);
  s->SetScale(1.5f);
  s->SetTransform(20, 2);
  s->CalcRadius();
  other->CalcRadius();
  s->Collide(*other, 1);
  other->Collide(*s, 1);
  s->CollideLine(0, 100, 200, 100);
  other->CollideLine(0, 100, 200, 100);
  EXPECT_GE(s->InsideDistance(0, 101, 200, 101, 100, 300), 0.0f);
  EXPECT_GE(other->InsideDistance(0, 101, 200, 101, 100, 300), 0.0f);
  Ref<iPoly> copy = s->Duplicate();
  EXPECT_EQ(copy->count, 5);
  s->Draw();
  other->Draw();
  hardening::ChainInOrder({s.get(), other.get()});
  const UnlinkAtEnd unlink{s.get()};
  PartitionAndPass(s.get());
}

}  // namespace
