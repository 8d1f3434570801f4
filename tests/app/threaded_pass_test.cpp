// The broad phase with its pair tests spread over threads: for every number of threads the same
// hits, pairs in the same order, crossing and radii bit for bit as on one thread (and, over the
// zone table, as the plain pass), and the zone table left exactly as by one thread, on random
// crowds large enough to be split, the hostile positions among them. The program links the
// library without the demo (and so without the counting allocator), so that ThreadSanitizer can
// run it too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "containers/hash_table.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "shapes/broad_phase.h"
#include "tests/app/plain_pass.h"

using namespace polyglow;

namespace {

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

struct Outcome {
  std::vector<uint8_t> hits;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  uint32_t crossingX = 0, crossingY = 0;
  std::vector<uint32_t> radii;
  /// The zone table: its last slot and, slot by slot, the key there ("" for none) and the
  /// zone's chain as places in the shape chain, from its head.
  int32_t last = 0;
  std::vector<Text> keys;
  std::vector<std::vector<size_t>> zoneChains;

  bool operator==(const Outcome&) const = default;
};

// The demo's square, closed by a fifth vertex.
Ref<iPoly> Square() {
  Ref<iPoly> square = iPoly::Create(0, 0);
  for (const auto& [x, y] : {std::pair{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}}) {
    square->AddVertex(static_cast<float>(x), static_cast<float>(y), 1, -1);
  }
  return square;
}

Outcome Observe(iPoly* head, std::vector<uint8_t> hits,
                std::vector<std::pair<uint32_t, uint32_t>> pairs = {}) {
  Outcome out;
  out.hits = std::move(hits);
  out.pairs = std::move(pairs);
  out.crossingX = Bits(intersectX);
  out.crossingY = Bits(intersectY);
  std::map<const iPoly*, size_t> placeOf;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    placeOf[s] = out.radii.size();
    out.radii.push_back(Bits(s->radius));
  }
  out.last = zoneTable->last();
  for (const Ref<TEntry>& slot : zoneTable->slots()) {
    const bool live = THashTable::IsLive(slot.get());
    out.keys.push_back(live ? slot->_key : Text());
    std::vector<size_t>& chain = out.zoneChains.emplace_back();
    if (!live) continue;
    for (const iPoly* t = ObjectCast<iPoly>(slot->_value.get());
         t && chain.size() <= placeOf.size(); t = t->nextZoneiPoly.get()) {
      const auto place = placeOf.find(t);
      chain.push_back(place == placeOf.end() ? SIZE_MAX : place->second);
    }
  }
  return out;
}

class ThreadedPassTest : public testing::Test {
 protected:
  void SetUp() override { zoneTable = MakeRef<THashTable>(); }
  void TearDown() override {
    frameTasks = nullptr;
    // The zone chains run backwards along the shape chain: cut, or the crowds outlive the test.
    for (const Ref<iPoly>& head : scenes_) {
      for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) s->nextZoneiPoly = nullptr;
    }
    zoneTable = nullptr;
  }

  // The demo's squares at the given places, turned and scaled at random, a tenth of their radii
  // left 0 for the pass to compute.
  iPoly* Crowd(const std::vector<std::pair<float, float>>& places, std::mt19937& random) {
    std::uniform_real_distribution<float> turn(0.0f, 360.0f), scale(0.5f, 1.5f);
    Ref<iPoly> head;
    int n = 0;
    for (const auto& [x, y] : places) {
      Ref<iPoly> s = prototype_->Duplicate();
      s->SetTransform(turn(random), scale(random));
      s->SetPosition(x, y);
      if (n++ % 10 != 3) s->CalcRadius();
      s->nextiPoly = head;
      head = s;
    }
    scenes_.push_back(head);
    return head.get();
  }

  // Places over a world `width` wide and three quarters of that high, a little past its top
  // and left edges.
  static std::vector<std::pair<float, float>> Scatter(int shapes, float width,
                                                      std::mt19937& random) {
    std::uniform_real_distribution<float> across(-60.0f, width), down(-60.0f, width * 0.75f);
    std::vector<std::pair<float, float>> places;
    for (int n = 0; n < shapes; ++n) places.push_back({across(random), down(random)});
    return places;
  }

  static std::vector<float> RadiiOf(iPoly* head) {
    std::vector<float> radii;
    for (iPoly* s = head; s; s = s->nextiPoly.get()) radii.push_back(s->radius);
    return radii;
  }

  // One frame's Update on `tasks`, from the radii as they were.
  Outcome Frame(iPoly* head, const std::vector<float>& radii, BroadPhase& broadPhase,
                TaskScheduler* tasks, bool (*stop)() = nullptr) {
    size_t n = 0;
    for (iPoly* s = head; s; s = s->nextiPoly.get()) s->radius = radii[n++];
    frameTasks = tasks;
    intersectX = intersectY = -1.0f;
    broadPhase.Update(head, stop);
    frameTasks = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const ShapePair& pair : broadPhase.Pairs()) pairs.push_back({pair.first, pair.second});
    return Observe(head, {broadPhase.Hits().begin(), broadPhase.Hits().end()}, std::move(pairs));
  }

  Ref<iPoly> prototype_ = Square();
  std::vector<Ref<iPoly>> scenes_;
};

TEST_F(ThreadedPassTest, EveryThreadCountGivesWhatOneThreadAndThePlainPassGive) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int shapes;
    float width;
    std::vector<std::pair<float, float>> odd;  // placed over the first shapes
  };
  const int shapes = tuning::THREADED_SHAPES * 2;
  const Case cases[] = {
      {"dense", shapes, 3000, {}},
      {"sparse", shapes, 9000, {}},
      {"around the origin", shapes, 3000, {{-39.5f, -0.5f}, {-40.0f, 0.0f}}},
      {"a NaN", shapes, 3000, {{nan, 50}, {50, nan}}},
      {"an infinity", shapes, 3000, {{inf, 50}, {-inf, 50}}},
      {"huge coordinates", shapes, 3000, {{3e9f, 4e9f}, {3e9f + 1, 4e9f}, {-1e30f, 0}}},
      {"just below the threaded size", tuning::THREADED_SHAPES - 1, 3000, {}},
  };
  std::mt19937 random(2207);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<float, float>> places = Scatter(c.shapes, c.width, random);
    for (size_t n = 0; n < c.odd.size(); ++n) places[n] = c.odd[n];
    iPoly* const head = Crowd(places, random);
    const std::vector<float> radii = RadiiOf(head);

    // The demo's instance over the zone table, and a user's with cells of its own.
    BroadPhase overTable(BroadPhase::OVER_ZONE_TABLE), own(40.0f);
    for (BroadPhase* broadPhase : {&overTable, &own}) {
      SCOPED_TRACE(broadPhase == &own ? "own cells" : "over the zone table");
      const Outcome one = Frame(head, radii, *broadPhase, nullptr);
      int touching = 0;
      for (uint8_t hit : one.hits) touching += hit;
      EXPECT_GT(touching, 10);
      if (broadPhase == &overTable) {
        // The plain pass on the same table, from the same radii.
        size_t n = 0;
        for (iPoly* s = head; s; s = s->nextiPoly.get()) s->radius = radii[n++];
        intersectX = intersectY = -1.0f;
        std::vector<uint8_t> plainHits;
        for (iPoly* s = head; s; s = s->nextiPoly.get()) {
          plainHits.push_back(tests::PlainTurnHits(*s));
        }
        Outcome plain = Observe(head, plainHits, one.pairs);
        EXPECT_EQ(plain, one);
      }
      for (const int32_t threads : {1, 2, 4, 7}) {
        ThreadPool pool(threads);
        // Twice on each pool: a pool's second frame starts from what its first left.
        for (int frame = 0; frame < 2; ++frame) {
          ASSERT_EQ(Frame(head, radii, *broadPhase, &pool), one)
              << threads << " threads, frame " << frame;
        }
      }
    }
  }
}

// One instance over crowds of every size in turn, on four threads: each frame answers as a
// fresh instance's first does, however the last frame was filed (refiled from the one before,
// with the pair search beside it, or in chain order).
TEST_F(ThreadedPassTest, ACrowdOfAnotherSizeAnswersAsAFreshInstanceDoes) {
  std::mt19937 random(2231);
  const int large = tuning::THREADED_SHAPES + 100;
  const int small = static_cast<int>(tuning::REFILED_SHAPES) / 2;
  ThreadPool pool(4);
  BroadPhase reused(BroadPhase::OVER_ZONE_TABLE);
  for (const int shapes : {large, large, small, small, large, small}) {
    SCOPED_TRACE(std::to_string(shapes) + " shapes");
    iPoly* const head = Crowd(Scatter(shapes, shapes == large ? 4000.0f : 1200.0f, random), random);
    const std::vector<float> radii = RadiiOf(head);
    BroadPhase fresh(BroadPhase::OVER_ZONE_TABLE);
    const Outcome expected = Frame(head, radii, fresh, nullptr);
    EXPECT_EQ(Frame(head, radii, reused, &pool), expected);
  }
}

// How many times the stop below has been asked, and at which asking it answers true.
int stopAsked = 0;
int stopAt = 0;
bool StopAtTheChosenAsking() { return ++stopAsked >= stopAt; }

// A stop asked for ends the Update where it is, answering nothing and still valid, whether it
// comes at the first asking, in the middle of the filing or between the later stages; the next
// Update, on any number of threads, answers exactly as one never stopped.
TEST_F(ThreadedPassTest, AStoppedUpdateAnswersNothingAndTheNextAnswersAfresh) {
  std::mt19937 random(2212);
  const int shapes = 3 * static_cast<int>(tuning::STOP_CHECK_SHAPES) + 17;
  iPoly* const head = Crowd(Scatter(shapes, 3000.0f, random), random);
  const std::vector<float> radii = RadiiOf(head);
  BroadPhase fresh(BroadPhase::OVER_ZONE_TABLE);
  const Outcome expected = Frame(head, radii, fresh, nullptr);
  ASSERT_TRUE(fresh.Answered());
  // The filing asks after every STOP_CHECK_SHAPES shapes (three times here), then after the
  // filing, the counting sort and the pair tests; on several threads the pair search runs
  // beside the filing, and is asked after once.
  for (const int at : {1, 2, 3, 4, 5, 6}) {
    for (const int32_t threads : {1, 4}) {
      if (at > (threads == 1 ? 6 : 5)) continue;
      SCOPED_TRACE(testing::Message()
                   << "stopped at asking " << at << ", " << threads << " threads");
      ThreadPool pool(threads);
      // A frame first, so that the stopped one refiles from it as every frame of a large crowd
      // after its first does.
      BroadPhase broadPhase(BroadPhase::OVER_ZONE_TABLE);
      ASSERT_EQ(Frame(head, radii, broadPhase, &pool), expected);
      stopAsked = 0;
      stopAt = at;
      frameTasks = &pool;
      broadPhase.Update(head, StopAtTheChosenAsking);
      frameTasks = nullptr;
      EXPECT_EQ(stopAsked, at);
      EXPECT_FALSE(broadPhase.Answered());
      EXPECT_TRUE(broadPhase.Shapes().empty());
      EXPECT_TRUE(broadPhase.Hits().empty());
      EXPECT_TRUE(broadPhase.Pairs().empty());
      EXPECT_TRUE(broadPhase.Validate());
      const Outcome again = Frame(head, radii, broadPhase, &pool);
      EXPECT_TRUE(broadPhase.Answered());
      EXPECT_EQ(again, expected);
    }
  }
  // A stop that never answers true changes nothing.
  BroadPhase unstopped(BroadPhase::OVER_ZONE_TABLE);
  stopAsked = 0;
  stopAt = 1000;
  EXPECT_EQ(Frame(head, radii, unstopped, nullptr, StopAtTheChosenAsking), expected);
  EXPECT_EQ(stopAsked, 6);
}

}  // namespace
